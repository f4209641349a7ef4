// Procwork's geoprocessing helpers: the folders that come from settings, and helpers over
// tool names and parameter arrays.
//
// Folders: every default lies under Qorebase's install folder (AfGetInstallFolder, the one
// install folder of the process). The system toolboxes folders are the setting
// VORN_SYSTEM_TOOLBOXES (a ':'-separated list), else install/Resources/LumToolBox/Toolboxes,
// the one list by which every toolbox kind is told a system toolbox; help folders the setting
// VORN_HELP_DIRS, else install/Help; the metadata folder VORN_METADATA_DIR, else
// install/Metadata.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/framework/framework.h"

class GeoprocessingUtil {
public:
    // The first system toolboxes folder.
    static HRESULT GetSystemToolboxesPath(std::wstring& path);
    // Every system toolboxes folder, appended to `list` in order.
    static HRESULT GetSystemToolboxesPaths(IStringArray* list);
    static std::vector<std::wstring> GetHelpFolders();
    static std::wstring GetMetadataFolder();
    // Looks for `file` in the subfolder `kind` (may be empty) of each help folder, then in
    // each help folder itself: S_OK with the first existing path, S_FALSE and an empty path
    // when there is none. E_INVALIDARG for a `file` that is not one path component.
    static HRESULT TestExistGPHelpFilepath(const std::wstring& kind, const std::wstring& file, std::wstring& path);

    // Metadata in a tool's stream: SaveMetadata writes `metadata` (null: none) with
    // Qorebase's SaveObject; LoadMetadata reads it back into *metadata (null when none was
    // stored). The stored class must be in the process's class table and answer
    // IPropertySet. *metadata is null after a failure.
    static HRESULT SaveMetadata(IStream* stream, BOOL clear_dirty, IPropertySet* metadata);
    static HRESULT LoadMetadata(IStream* stream, IPropertySet** metadata);
    // Metadata files, read and written as metadata documents (a property set of another
    // class is written from its properties); a bare file name lies in the metadata folder.
    // LoadMetadataFile: S_FALSE and null when there is no file at `path`;
    // E_FAIL for a file that is larger than max_metadata_file_size, is no XML or has
    // another root element (bytes that are not UTF-8 read as U+FFFD). SaveMetadataFile writes beside the target and renames into
    // place, so a failed save leaves the old file; E_INVALIDARG for a property name whose
    // components are not XML names. Values that are not texts are written as their text
    // (VariantChangeType); objects are left out.
    static constexpr unsigned long long max_metadata_file_size = 16ull << 20;
    static HRESULT LoadMetadataFile(const std::wstring& path, IPropertySet** metadata);
    static HRESULT SaveMetadataFile(const std::wstring& path, IPropertySet* metadata);
    // A fresh metadata document: the file "template.xml" of the metadata folder when there
    // is one, else an empty document.
    static HRESULT LoadMetadataTemplate(IPropertySet** metadata);
    // Whether the metadata of system tools may be edited: the setting
    // VORN_EDIT_SYSTEM_METADATA is "1" or "true" (any case); no by default.
    static bool GetLumToolboxCanEditMetadata();
    // Sets the property `key` to the first help folder, and takes it out again (a missing
    // one is no failure). E_POINTER for a null `metadata`.
    static HRESULT SetLumToolboxHelpPath(IPropertySet* metadata, const std::wstring& key);
    static HRESULT RemoveLumToolboxHelpPath(IPropertySet* metadata, const std::wstring& key);
    // Marks the metadata as kept by the toolbox layer: the property
    // "Vorn/ProcessingInstructions" is set to "toolbox". E_POINTER for a null `metadata`.
    static HRESULT SetProcessingInstructions(IPropertySet* metadata);

    // The names of the fields an output renderer is drawn by (the object's
    // IGPRendererFieldSource), appended to `fields` in order, empty names left out. S_FALSE
    // when `source` names no fields.
    static HRESULT GetRendererFields(IUnknown* source, std::vector<std::wstring>& fields);
    // After a run: each output parameter whose value is a layer value without a layer gets
    // the layer that the tool helper (`utilities`, asked for IGPToolHelper) makes from the
    // parameter's symbology layer path, or else from the value's text. A layer that cannot
    // be made leaves the value as it was; S_OK unless the parameters cannot be read.
    static HRESULT TestForPopulatingOutputLayerParameters(IUnknown* utilities, IArray* parameters);

    // Site-package toolboxes are stored by their place inside the site-packages folder,
    // so that a document finds them in another installation. Relative: true, with
    // "site-packages\<rest>" in `stored`, when `path` lies in one of the site-packages
    // folders (or in any folder named "site-packages" or "dist-packages"). Full: true, with
    // the first existing "<folder>/<rest>", when `stored` has that form.
    static bool MakeRelativeSitePackageToolboxPath(const std::wstring& path, std::wstring& stored);
    static bool MakeFullnameSitePackageToolboxPath(const std::wstring& stored, std::wstring& path);
    static std::vector<std::wstring> GetSitePackagesFolders();

    // The paths a parameter's value refers to (a data element's catalog path, the members
    // of a multivalue, the cells of a value table) made relative to `base` (Strata's
    // stored form) or full against `base` (empty: the current directory). `element` is a
    // parameter or a value; other values are left as they are. S_OK, also for null.
    static HRESULT ConvertToRelativePath(IUnknown* element, const std::wstring& base);
    static HRESULT ConvertToFullPath(IUnknown* element, const std::wstring& base);

    // A tool is shown unless its name object is missing or its name (IDatasetName) is one
    // of the setting VORN_HIDDEN_TOOLS, a ':'-separated list compared without regard to
    // ASCII case. A name object without a readable name is shown.
    static bool IsVisibleTool(IGPToolName* name);
    // A valid tool name made of `name`: each character that may not stand in a tool name
    // (anything but letters, digits and '_') becomes `replacement`, or goes when the
    // replacement may not stand in one either (a space); a name that is then empty or
    // starts with a digit gets a leading '_'.
    static std::wstring ReplaceInvalidCharsInName(const std::wstring& name, wchar_t replacement);
    // Every character of `name` outside [A-Za-z0-9_] becomes '_'; the length stays.
    static std::wstring ReplaceReservedChars(std::wstring_view name);
    // For each derived output whose value is empty and whose first dependency names an
    // input parameter with a value, gives the output a value of its own data type made from
    // that input's text.
    static HRESULT CheckForUpdatingDerivedOutputFromDependentInput(IArray* parameters);
    // The layer file a model variable's value names: its text when that ends in ".lyrx" or
    // ".lyr" (ignoring case), else empty (also for an object that is no value).
    static std::wstring GetLayerFileFromVariable(IUnknown* variable);

    // ---- server connections (over the server client's transports) ----

    // A connection to the service at `url` with the user's credentials (either may be
    // empty), or to the LAN machine `machine`; the answer offers IServerConnection. The
    // transports' failure is returned; no credential appears in its text.
    static HRESULT OpenServerConnectionURL(BSTR url, BSTR user, BSTR password, IUnknown** connection);
    static HRESULT OpenServerConnectionLAN(BSTR machine, IUnknown** connection);
    // The geoprocessing server object (IGPServer) of the service `server_name` on
    // `connection`. E_INVALIDARG for a connection that is not a server connection.
    static HRESULT OpenGPServer(IUnknown* connection, BSTR server_name, IUnknown** server);
};

// Conversions between the values of a run and the service's values.
class GPServerUtil {
public:
    // Splits a service address "<site>/rest/<path>/toolservice[/<tool>]": true with the
    // service path (`service`), its type ("toolservice") and the site address
    // (`server_url`, everything before "/rest/"); false, with the three empty, for an
    // address of another form.
    static bool GetInfoFromServiceURL(BSTR url, BSTR* service, BSTR* type, BSTR* server_url);
    // An input value for the service: the value itself (the service takes its text). The
    // second and third forms also check it against `data_type`: a value of another data
    // type (by name) fails with E_INVALIDARG and an error text naming the data type, never
    // the value. `scratch` and `connection` are passed
    // through for the service's data paths.
    static HRESULT ConvertInputValue(IGPDataType* data_type, IGPValue* value, IGPEnvironmentManager* environment,
                                     BSTR scratch, IGPValue** converted);
    static HRESULT ConvertInputValue2(IGPDataType* data_type, IGPValue* value, IGPEnvironmentManager* environment,
                                      BSTR scratch, BSTR connection, IGPValue** converted, BSTR* error_text);
    static HRESULT ConvertInputValue3(IGPDataType* data_type, IGPValue* value, IGPEnvironmentManager* environment,
                                      BSTR scratch, BSTR connection, IGPValue** converted, BSTR* error_text);
    // Which of the three input conversions ran last on this thread (1, 2 or 3; 0 before any).
    static int LastInputConversion() noexcept;
    // The job's messages from `first` on, as a new messages object (IGPMessages); each
    // message's type mapped 1 to 50, 2 to 100, 3 to 101, 4 to 200, any other to 0.
    static HRESULT ConvertMessages(IUnknown* job_messages, IGPMessages** messages, LONG first);
    // A result value for the caller: a copy of the value; no extra object (null).
    static HRESULT ConvertOutputValue(IGPValue* value, BSTR scratch, IGPValue** converted, IUnknown** extra);
    // The message type of a job message type (the mapping above).
    static LONG MapJobMessageType(LONG type) noexcept;

    // ---- publishing ----

    // What a publisher asks of a tool's parameters and values when it maps a local tool onto a
    // service task. The rules are the simple ones of a single machine: the service takes the
    // local parameters and values as they are.

    // The service's form of `parameter`: a copy of it (through IClone) and a copy of its
    // domain (null when it has none). A null parameter, or one without a data type, has no
    // service form: S_FALSE with both out-pointers null. `tool`, `parameters`, `reserved`,
    // `composite` and `for_output` are not read.
    static HRESULT GetParameterInfo(IGPTool* tool, IArray* parameters, IGPParameter* parameter, LONG reserved,
                                    IUnknown* composite, IGPParameter** info, IGPDomain** domain, bool for_output);
    // A new parameter made from the service form: a copy of `info`. E_INVALIDARG for null.
    static HRESULT CreateParameter(IGPParameter* info, IGPParameter** parameter);
    // The value a service takes for `value` given to `parameter`: a copy of it; S_FALSE and
    // null for a null value. `parameter` and `parameters` are not read.
    static HRESULT GetInputValue(IGPValue* value, IGPParameter* parameter, IArray* parameters, IGPValue** result);
    // Whether `value` refers to data: its data type's name starts with "DE" (a data
    // element type) or ends with "Layer" or "TableView". False for null.
    static bool IsDatasetType(IGPValue* value);
    // The value a service gives back for `value`: a copy of it; S_FALSE and null for a null
    // value. The other arguments are not read.
    static HRESULT GetReturnValue(IGPTool* tool, IGPParameter* parameter, IGPValue* value, LONG direction,
                                  bool local, IUnknown* result_options, LONG index, IUnknown* composite,
                                  IGPValue** result, IArray* extra);
    // The choices a service offers for `value`: a one-text list of the value's text, or
    // S_FALSE and null when the value is null or its text is empty. *domain is always null.
    static HRESULT GetChoiceList(IArray* parameters, IGPParameter* parameter, IGPValue* value, IStringArray** choices,
                                 IGPDomain** domain);
    // Gives the parameter a new coded-value domain with one string code per choice (code and
    // name the choice's text). A null or empty list clears the domain. E_INVALIDARG without
    // a parameter.
    static HRESULT SetParameterDomain(IGPParameterEdit* parameter, IGPValue* value, IStringArray* choices);
};

class GPFunctionBase {
public:
    // A messages object with one empty informative message per parameter: what a tool
    // reports when its validation handed back none.
    static HRESULT InvalidValidate(IArray* parameters, IGPMessages** messages);
    // The environment's overwrite switch; false without an environment.
    static bool GetOverwriteOutputs(IGPEnvironmentManager* environment);
    // The derived output `output` takes a value of its own data type made from the text of
    // the value of `input` (a copy of that value when its type cannot make one).
    // E_INVALIDARG for an index that names no parameter.
    static HRESULT UpdateOutputAsInputValue(IArray* parameters, LONG output, LONG input);
    // Before a run: the output `element` names an existing file system entry. With
    // `overwrite` a file or link is deleted, a folder only when it is empty (anything else
    // is an error message and E_FAIL: a run never removes a tree); without it the entry
    // stays and an error message says it exists (E_FAIL). S_OK when nothing exists there.
    // Messages go through `utilities` (asked for IGPToolHelper) when it offers one, else
    // straight into `messages` (may be null).
    static HRESULT DeleteOutput(IDataElement* element, bool overwrite, IUnknown* utilities, IGPMessages* messages);
    // A copy of the environment's random number generator setting ("randomGenerator");
    // VT_EMPTY when it is not set or there is no environment.
    static HRESULT GetRandomNumberGenerator(IGPEnvironmentManager* environment, VARIANT* generator);
    // Puts the environment's "packageWorkspace" text (`environment` asked for
    // IGPEnvironmentManager) into the mapping's package workspace placeholders. S_OK, and
    // nothing changes, without a mapping, an environment manager or a text.
    static HRESULT ResolveFieldMappingPackageWorkspace(IGPFieldMapping* mapping, IUnknown* environment);
};


class GPServerUtil2 {
public:
    // Writes the parameters of a run to the event log when it is on: one line per
    // parameter, "<tool> [<stage>] <name> = <value text>". The value of a password or
    // encrypted parameter (a data type whose name contains "Password" or "Encrypted", in
    // any case) is never written: "********" stands in its place.
    static void DumpGPParameters(IArray* parameters, const std::wstring& tool_name, int stage);

    // What a run passes with its values.
    struct EnvironmentParameters {
        BSTR scratch_workspace = nullptr;
        BSTR connection = nullptr;
        VARIANT version{};
    };
    // The environment settings of `environment` for the service: a new property set with
    // each set environment's value as text, by name. A setting whose value has no text fails
    // with E_INVALIDARG and *error_text naming the setting. Null environment: an empty set.
    static HRESULT GetEnvironmentValues(IGPEnvironmentManager* environment, const EnvironmentParameters& parameters,
                                        IPropertySet** values, BSTR* error_text);
};
