// The framework's messages object and its message objects. A message keeps its type, error
// code and text ("Type", "Code", "Text"); the list keeps its messages ("Messages").
#include <string>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geoprocessing_interfaces.h"

namespace framework {

namespace {

class GPMessage final : public object_base, public IGPMessage {
public:
    GPMessage() : object_base(CLSID_GPMessage) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Type)(LONG* type) override { return get_long(L"Type", vorn_gp_message_informative, type); }
    STDMETHOD(put_Type)(LONG type) override { return put_long(L"Type", type); }
    STDMETHOD(get_ErrorCode)(LONG* code) override { return get_long(L"Code", 0, code); }
    STDMETHOD(put_ErrorCode)(LONG code) override { return put_long(L"Code", code); }
    STDMETHOD(get_Description)(BSTR* text) override { return get_text(L"Text", text); }
    STDMETHOD(put_Description)(BSTR text) override { return put_text(L"Text", text); }
    STDMETHOD(IsError)(VARIANT_BOOL* error) override { return type_is(vorn_gp_message_error, error); }
    STDMETHOD(IsAbort)(VARIANT_BOOL* abort) override { return type_is(vorn_gp_message_abort, abort); }
    STDMETHOD(IsWarning)(VARIANT_BOOL* warning) override { return type_is(vorn_gp_message_warning, warning); }
    STDMETHOD(IsInformational)(VARIANT_BOOL* informational) override
    {
        return type_is(vorn_gp_message_informative, informational);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPMessage>())
            return static_cast<IGPMessage*>(this);
        return object_base::find_interface(iid);
    }

private:
    HRESULT type_is(LONG type, VARIANT_BOOL* answer) const
    {
        RETURN_HR_IF(E_POINTER, answer == nullptr);
        *answer = m_bag.get_int(L"Type", vorn_gp_message_informative) == type ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

HRESULT make_message(LONG type, LONG code, BSTR text, com_ptr<IUnknown>& message)
{
    com_ptr<IGPMessage> made;
    RETURN_IF_FAILED(create_object<GPMessage>(uuidof<IGPMessage>(), made.put_void()));
    RETURN_IF_FAILED(made->put_Type(type));
    RETURN_IF_FAILED(made->put_ErrorCode(code));
    RETURN_IF_FAILED(made->put_Description(text ? text : const_cast<BSTR>(L"")));
    message = made.as<IUnknown>();
    return S_OK;
}

class GPMessages final : public object_base, public IGPMessages, public IGPMessages2, public IGPProtectedRun {
public:
    GPMessages() : object_base(CLSID_GPMessages) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Count)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        *count = static_cast<LONG>(list().size());
        return S_OK;
    }
    STDMETHOD(GetMessage)(LONG index, IGPMessage** message) override
    {
        RETURN_HR_IF(E_POINTER, message == nullptr);
        *message = nullptr;
        RETURN_HR_IF(E_INVALIDARG, !valid(index));
        IUnknown* item = list()[static_cast<std::size_t>(index)].get();
        return item ? item->QueryInterface(message) : S_OK;
    }
    STDMETHOD(Add)(IGPMessage* message) override
    {
        RETURN_HR_IF(E_INVALIDARG, message == nullptr);
        return com_guard([&] {
            list().emplace_back(message);
            return S_OK;
        });
    }
    STDMETHOD(AddMessage)(BSTR text) override { return append(vorn_gp_message_informative, 0, text); }
    STDMETHOD(AddWarning)(BSTR text) override { return append(vorn_gp_message_warning, 0, text); }
    STDMETHOD(AddError)(LONG code, BSTR text) override { return append(vorn_gp_message_error, code, text); }
    STDMETHOD(AddAbort)(BSTR text) override { return append(vorn_gp_message_abort, 0, text); }
    STDMETHOD(AddFailure)(BSTR text) override { return append(vorn_gp_message_error, 0, text); }
    STDMETHOD(get_MaxSeverity)(LONG* severity) override
    {
        RETURN_HR_IF(E_POINTER, severity == nullptr);
        *severity = vorn_gp_message_informative;
        for (const auto& item : list()) {
            com_ptr<IGPMessage> message = item.as<IGPMessage>();
            LONG type = 0;
            if (message && SUCCEEDED(message->get_Type(&type)) && type > *severity)
                *severity = type;
        }
        if (*severity > vorn_gp_message_error)
            *severity = vorn_gp_message_error;
        return S_OK;
    }
    STDMETHOD(Initialize)(LONG count) override
    {
        RETURN_HR_IF(E_INVALIDARG, count < 0 || count > 100000);
        return com_guard([&]() -> HRESULT {
            object_list fresh;
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> message;
                RETURN_IF_FAILED(make_message(vorn_gp_message_informative, 0, nullptr, message));
                fresh.push_back(std::move(message));
            }
            m_bag.objects(L"Messages") = std::move(fresh);
            return S_OK;
        });
    }
    STDMETHOD(Replace)(LONG index, IGPMessage* message) override
    {
        RETURN_HR_IF(E_INVALIDARG, !valid(index) || message == nullptr);
        list()[static_cast<std::size_t>(index)] = com_ptr<IUnknown>(message);
        return S_OK;
    }
    STDMETHOD(ReplaceError)(LONG index, LONG code, BSTR text) override { return replace(index, vorn_gp_message_error, code, text); }
    STDMETHOD(ReplaceWarning)(LONG index, BSTR text) override { return replace(index, vorn_gp_message_warning, 0, text); }
    STDMETHOD(ResetMessage)(LONG index) override { return replace(index, vorn_gp_message_informative, 0, nullptr); }
    STDMETHOD(Clear)() override
    {
        m_bag.erase(L"Messages");
        return S_OK;
    }
    STDMETHOD(get_HasErrors)(VARIANT_BOOL* errors) override
    {
        RETURN_HR_IF(E_POINTER, errors == nullptr);
        LONG severity = 0;
        RETURN_IF_FAILED(get_MaxSeverity(&severity));
        *errors = severity >= vorn_gp_message_error ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    STDMETHOD(IsErrorAt)(LONG index, VARIANT_BOOL* error) override
    {
        RETURN_HR_IF(E_POINTER, error == nullptr);
        *error = VARIANT_FALSE;
        RETURN_HR_IF(E_INVALIDARG, !valid(index));
        const LONG type = type_of(list()[static_cast<std::size_t>(index)].get());
        *error = type >= vorn_gp_message_error ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(MergeMessages)(IGPMessages2* source) override
    {
        const com_ptr<IGPMessages> other = com_ptr<IGPMessages2>(source).as<IGPMessages>();
        if (!other)
            return S_OK;
        return com_guard([&]() -> HRESULT {
            LONG count = 0;
            RETURN_IF_FAILED(other->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IGPMessage> message;
                if (FAILED(other->GetMessage(i, message.put())) || !message)
                    continue;
                const std::wstring text = text_of(message.get());
                if (text.empty() || holds(message.get(), text))
                    continue;
                list().emplace_back(message.get());
            }
            return S_OK;
        });
    }
    STDMETHOD(get_FirstCheck)(VARIANT_BOOL* passed) override
    {
        RETURN_HR_IF(E_POINTER, passed == nullptr);
        VARIANT_BOOL errors = VARIANT_FALSE;
        RETURN_IF_FAILED(get_HasErrors(&errors));
        *passed = errors != VARIANT_FALSE ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    STDMETHOD(get_SecondCheck)(VARIANT_BOOL* passed) override
    {
        RETURN_HR_IF(E_POINTER, passed == nullptr);
        *passed = m_second_check;
        return S_OK;
    }
    STDMETHOD(put_SecondCheck)(VARIANT_BOOL passed) override
    {
        m_second_check = passed != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(AddMessages)(IGPMessages* other) override
    {
        RETURN_HR_IF(E_INVALIDARG, other == nullptr);
        return com_guard([&]() -> HRESULT {
            LONG count = 0;
            RETURN_IF_FAILED(other->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IGPMessage> message;
                RETURN_IF_FAILED(other->GetMessage(i, message.put()));
                BSTR text = nullptr;
                if (message)
                    message->get_Description(&text);
                const bool has_text = text != nullptr && SysStringLen(text) > 0;
                SysFreeString(text);
                if (has_text)
                    list().emplace_back(message.get());
            }
            return S_OK;
        });
    }
    STDMETHOD(get_Protected)(VARIANT_BOOL* on) override
    {
        RETURN_HR_IF(E_POINTER, on == nullptr);
        *on = m_protected;
        return S_OK;
    }
    STDMETHOD(put_Protected)(VARIANT_BOOL on) override
    {
        m_protected = on;
        return S_OK;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPProtectedRun>())
            return static_cast<IGPProtectedRun*>(this);
        if (iid == IID_IGPMessages)
            return static_cast<IGPMessages*>(this);
        if (iid == uuidof<IGPMessages2>())
            return static_cast<IGPMessages2*>(this);
        return object_base::find_interface(iid);
    }

private:
    VARIANT_BOOL m_second_check = VARIANT_FALSE;
    VARIANT_BOOL m_protected = VARIANT_FALSE;

    object_list& list() { return m_bag.objects(L"Messages"); }
    const object_list& list() const
    {
        static const object_list none;
        const auto* messages = m_bag.get_objects(L"Messages");
        return messages ? *messages : none;
    }
    bool valid(LONG index) const { return index >= 0 && static_cast<std::size_t>(index) < list().size(); }

    static LONG type_of(IUnknown* item)
    {
        LONG type = vorn_gp_message_informative;
        if (const com_ptr<IGPMessage> message = com_ptr<IUnknown>(item).as<IGPMessage>())
            message->get_Type(&type);
        return type;
    }
    static LONG code_of(IGPMessage* message)
    {
        LONG code = 0;
        message->get_ErrorCode(&code);
        return code;
    }
    static std::wstring text_of(IGPMessage* message)
    {
        BSTR raw = nullptr;
        message->get_Description(&raw);
        std::wstring text = raw ? raw : L"";
        SysFreeString(raw);
        return text;
    }
    bool holds(IGPMessage* wanted, const std::wstring& text) const
    {
        const LONG type = type_of(wanted);
        const LONG code = code_of(wanted);
        for (const auto& item : list()) {
            const com_ptr<IGPMessage> held = item.as<IGPMessage>();
            if (held && type_of(held.get()) == type && code_of(held.get()) == code && text_of(held.get()) == text)
                return true;
        }
        return false;
    }

    HRESULT append(LONG type, LONG code, BSTR text)
    {
        return com_guard([&]() -> HRESULT {
            com_ptr<IUnknown> message;
            RETURN_IF_FAILED(make_message(type, code, text, message));
            list().push_back(std::move(message));
            return S_OK;
        });
    }

    HRESULT replace(LONG index, LONG type, LONG code, BSTR text)
    {
        RETURN_HR_IF(E_INVALIDARG, !valid(index));
        return com_guard([&]() -> HRESULT {
            com_ptr<IUnknown> message;
            RETURN_IF_FAILED(make_message(type, code, text, message));
            list()[static_cast<std::size_t>(index)] = std::move(message);
            return S_OK;
        });
    }
};

const class_registrar messages(CLSID_GPMessages, [](REFIID iid, void** object) { return create_object<GPMessages>(iid, object); });
const class_registrar message(CLSID_GPMessage, [](REFIID iid, void** object) { return create_object<GPMessage>(iid, object); });

}  // namespace

}  // namespace framework
