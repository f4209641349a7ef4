// The component categories manager: the standard class that records which component
// categories exist and which categories a class implements or requires, in the registry.
//
// Its object answers IUnknown and ICatRegister; it is created through the class table
// (CoCreateInstance of CLSID_StdComponentCategoriesMgr), where the platform registers it
// when it loads. Every object works on HKEY_CLASSES_ROOT directly and keeps no state:
//
//     Component Categories\{CATID}                     value "<locale in hex>" = description
//     CLSID\{CLSID}\Implemented Categories\{CATID}     an empty key
//     CLSID\{CLSID}\Required Categories\{CATID}        an empty key
//
// Identifier texts are upper case in braces. Keys are created with KEY_READ | KEY_WRITE,
// missing parents included (a class key too). A registry failure stops the call at the item
// it failed on and gives the registry error as an HRESULT (HRESULT_FROM_WIN32); the items
// before it stay done. An array that is null while its count is not 0 gives E_POINTER.
#pragma once

#include "platform/guid.h"
#include "platform/unknwn.h"
#include "platform/win_types.h"

// One category to register. The description is at most 127 characters; it ends at its first
// zero or at the end of the array, whichever comes first.
struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];
};

using LPCATEGORYINFO = CATEGORYINFO*;

COM_INTERFACE(ICatRegister, "0002E012-0000-0000-C000-000000000046") : public IUnknown
{
    // Creates each category's key and sets its description for its locale, replacing the
    // description that locale had.
    STDMETHOD(RegisterCategories)(ULONG count, CATEGORYINFO categories[]) = 0;
    // Removes each category's key with everything under it; a category that is not
    // registered is passed over.
    STDMETHOD(UnRegisterCategories)(ULONG count, CATID catids[]) = 0;
    // Records that `clsid` implements each category.
    STDMETHOD(RegisterClassImplCategories)(REFCLSID clsid, ULONG count, CATID catids[]) = 0;
    // Removes each record (one that is not there is passed over), and the class's
    // "Implemented Categories" key once it holds none. The class key itself stays.
    STDMETHOD(UnRegisterClassImplCategories)(REFCLSID clsid, ULONG count, CATID catids[]) = 0;
    // The same for the categories a client of the class must support ("Required Categories").
    STDMETHOD(RegisterClassReqCategories)(REFCLSID clsid, ULONG count, CATID catids[]) = 0;
    STDMETHOD(UnRegisterClassReqCategories)(REFCLSID clsid, ULONG count, CATID catids[]) = 0;
};

inline constexpr IID IID_ICatRegister = uuidof<ICatRegister>();

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = guid_from_literal("0002E005-0000-0000-C000-000000000046");

// Objects that scripts and automation clients may create and drive.
inline constexpr CATID CATID_Programmable = guid_from_literal("40FC6ED5-2438-11CF-A3DB-080036F12502");
