// Result codes of the Windows and COM runtime, with their real values.
#pragma once

#include "platform/win_types.h"

namespace platform_detail {
// The constants below are written as unsigned hex and turned negative here: hr(0x80004005) yields
// -2147467259, and that sign is what SUCCEEDED and FAILED test.
constexpr HRESULT hr(std::uint32_t value) { return static_cast<HRESULT>(value); }
}

// Tests the sign alone, so S_FALSE (1) counts as success just as S_OK does. The cast lets an
// unsigned argument with bit 31 set still read as negative.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
// A raw Win32 code such as ERROR_ACCESS_DENIED (5) is positive and would not count as a failure
// here; pass it through HRESULT_FROM_WIN32 first.
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// The cast to unsigned makes the shift bring in zeros, leaving exactly bit 31. A signed shift
// would give -1 for a failure and the comparison with 1 would not hold.
#define IS_ERROR(status) (static_cast<std::uint32_t>(status) >> 31 == 1)
// Keeps the low 16 bits: E_ACCESSDENIED (0x80070005) gives 5, which is ERROR_ACCESS_DENIED. The
// facility is not looked at, so check that it is FACILITY_WIN32 before reading the result as a
// Win32 code.
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// Shifting a negative HRESULT copies the sign bit into the upper half; the 13-bit mask removes
// those copies. 0x80070005 becomes 0xFFFF8007 after the shift and 7 after the mask.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
#define SCODE_CODE(sc) ((sc) & 0xFFFF)

// Severity is the value of bit 31 itself, so 1 makes the assembled HRESULT negative.
constexpr std::uint32_t SEVERITY_SUCCESS = 0;
constexpr std::uint32_t SEVERITY_ERROR = 1;
constexpr std::uint32_t FACILITY_NULL = 0;
constexpr std::uint32_t FACILITY_RPC = 1;
constexpr std::uint32_t FACILITY_DISPATCH = 2;
constexpr std::uint32_t FACILITY_STORAGE = 3;
// Codes in this facility take their meaning from the interface that returned them, so one value
// can carry two names, as the CONNECT_E_ and SELFREG_E_ constants below show.
constexpr std::uint32_t FACILITY_ITF = 4;
constexpr std::uint32_t FACILITY_WIN32 = 7;

// Only the code is masked; severity must be 0 or 1 and the facility must fit below bit 31, or the
// fields overlap. Severity 1, facility 4 and code 0x200 give 0x80040200, the value of
// CONNECT_E_NOCONNECTION.
constexpr HRESULT MAKE_HRESULT(std::uint32_t severity, std::uint32_t facility, std::uint32_t code)
{
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | (code & 0xFFFF));
}

// Zero stays S_OK and a value that is already a failing HRESULT passes through unchanged, so
// applying this twice does no harm. A positive code gets facility 7 and the failure bit: 2 becomes
// 0x80070002.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error)
{
    return static_cast<HRESULT>(error) <= 0
        ? static_cast<HRESULT>(error)
        : static_cast<HRESULT>((error & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// Success codes.
inline constexpr HRESULT S_OK = 0;
// Success with a negative answer. SUCCEEDED cannot tell it from S_OK, so callers that care have to
// compare with S_OK directly.
inline constexpr HRESULT S_FALSE = 1;
// Same value as S_OK, so the two cannot both be case labels in one switch.
inline constexpr HRESULT NOERROR = 0;

// General failures.
inline constexpr HRESULT E_NOTIMPL = platform_detail::hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = platform_detail::hr(0x80004002);
inline constexpr HRESULT E_POINTER = platform_detail::hr(0x80004003);
inline constexpr HRESULT E_ABORT = platform_detail::hr(0x80004004);
inline constexpr HRESULT E_FAIL = platform_detail::hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = platform_detail::hr(0x8000FFFF);
inline constexpr HRESULT E_PENDING = platform_detail::hr(0x8000000A);
// This and the next three are Win32 codes under facility 7, equal to what HRESULT_FROM_WIN32
// returns for 5, 6, 14 and 87.
inline constexpr HRESULT E_ACCESSDENIED = platform_detail::hr(0x80070005);
inline constexpr HRESULT E_HANDLE = platform_detail::hr(0x80070006);
// Matches ERROR_OUTOFMEMORY (14), not ERROR_NOT_ENOUGH_MEMORY (8), which converts to 0x80070008
// and so compares unequal to this constant.
inline constexpr HRESULT E_OUTOFMEMORY = platform_detail::hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = platform_detail::hr(0x80070057);

// Activation and connection points.
inline constexpr HRESULT OLE_E_NOCONNECTION = platform_detail::hr(0x80040004);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = platform_detail::hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = platform_detail::hr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = platform_detail::hr(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = platform_detail::hr(0x80040150);
inline constexpr HRESULT REGDB_E_IIDNOTREG = platform_detail::hr(0x80040155);
// Shares 0x80040200 with SELFREG_E_TYPELIB; which one is meant depends on the call that returned
// it.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = platform_detail::hr(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = platform_detail::hr(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = platform_detail::hr(0x80040202);
inline constexpr HRESULT SELFREG_E_TYPELIB = platform_detail::hr(0x80040200);
// Equal to CONNECT_E_ADVISELIMIT, so a switch or a lookup table over these codes can hold just one
// of the two names.
inline constexpr HRESULT SELFREG_E_CLASS = platform_detail::hr(0x80040201);
inline constexpr HRESULT CO_E_CLASSSTRING = platform_detail::hr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = platform_detail::hr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = platform_detail::hr(0x800401F9);
inline constexpr HRESULT CO_E_NOTINITIALIZED = platform_detail::hr(0x800401F0);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = platform_detail::hr(0x800401FD);

// OLE Automation.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = platform_detail::hr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = platform_detail::hr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = platform_detail::hr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = platform_detail::hr(0x80020005);
inline constexpr HRESULT DISP_E_BADVARTYPE = platform_detail::hr(0x80020008);
inline constexpr HRESULT DISP_E_OVERFLOW = platform_detail::hr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = platform_detail::hr(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = platform_detail::hr(0x8002000D);
// Also facility 2, although the code part is as large as 0x802B: HRESULT_FACILITY masks 0x8002
// down to 2.
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = platform_detail::hr(0x8002802B);

// Structured storage and streams.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = platform_detail::hr(0x80030001);
// The low word repeats ERROR_FILE_NOT_FOUND, but the facility is 3. It therefore differs from
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), which is 0x80070002, and a caller that handles both
// must test both.
inline constexpr HRESULT STG_E_FILENOTFOUND = platform_detail::hr(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = platform_detail::hr(0x80030003);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = platform_detail::hr(0x80030004);
inline constexpr HRESULT STG_E_ACCESSDENIED = platform_detail::hr(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = platform_detail::hr(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = platform_detail::hr(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = platform_detail::hr(0x80030009);
inline constexpr HRESULT STG_E_NOMOREFILES = platform_detail::hr(0x80030012);
inline constexpr HRESULT STG_E_DISKISWRITEPROTECTED = platform_detail::hr(0x80030013);
inline constexpr HRESULT STG_E_SEEKERROR = platform_detail::hr(0x80030019);
inline constexpr HRESULT STG_E_WRITEFAULT = platform_detail::hr(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = platform_detail::hr(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = platform_detail::hr(0x80030020);
inline constexpr HRESULT STG_E_LOCKVIOLATION = platform_detail::hr(0x80030021);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = platform_detail::hr(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = platform_detail::hr(0x80030057);
// The code part 0x70 is 112, ERROR_DISK_FULL. ERROR_HANDLE_DISK_FULL (39) has no counterpart in
// this group.
inline constexpr HRESULT STG_E_MEDIUMFULL = platform_detail::hr(0x80030070);
inline constexpr HRESULT STG_E_INVALIDHEADER = platform_detail::hr(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = platform_detail::hr(0x800300FC);
inline constexpr HRESULT STG_E_UNKNOWN = platform_detail::hr(0x800300FD);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = platform_detail::hr(0x800300FE);
inline constexpr HRESULT STG_E_INVALIDFLAG = platform_detail::hr(0x800300FF);
inline constexpr HRESULT STG_E_INUSE = platform_detail::hr(0x80030100);
inline constexpr HRESULT STG_E_NOTCURRENT = platform_detail::hr(0x80030101);
inline constexpr HRESULT STG_E_REVERTED = platform_detail::hr(0x80030102);
inline constexpr HRESULT STG_E_CANTSAVE = platform_detail::hr(0x80030103);
inline constexpr HRESULT STG_E_OLDFORMAT = platform_detail::hr(0x80030104);
inline constexpr HRESULT STG_E_OLDDLL = platform_detail::hr(0x80030105);
inline constexpr HRESULT STG_E_SHAREREQUIRED = platform_detail::hr(0x80030106);
inline constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = platform_detail::hr(0x80030107);
inline constexpr HRESULT STG_E_EXTANTMARSHALLINGS = platform_detail::hr(0x80030108);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = platform_detail::hr(0x80030109);

// Win32 error codes.
inline constexpr DWORD ERROR_SUCCESS = 0;
// These codes are unsigned and positive, with zero as the success value. Compare them with
// ERROR_SUCCESS, not with SUCCEEDED.
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
// The registry functions return this when an allocation throws std::bad_alloc.
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_SEEK = 25;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
// Serves as the registry functions' catch-all for exceptions other than std::bad_alloc.
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_PIPE_BUSY = 231;
inline constexpr DWORD ERROR_NO_DATA = 232;
inline constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
// The registry functions report a buffer that is too small with this code, not with
// ERROR_INSUFFICIENT_BUFFER.
inline constexpr DWORD ERROR_MORE_DATA = 234;
// A wait function's return value, distinct from ERROR_TIMEOUT (1460); a test for one does not
// catch the other.
inline constexpr DWORD WAIT_TIMEOUT = 258;
// Ends an enumeration: RegEnumKeyExW and RegEnumValueW return it once the index reaches the count,
// so a loop should treat it as normal completion.
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr DWORD ERROR_PIPE_CONNECTED = 535;
inline constexpr DWORD ERROR_NOACCESS = 998;
// For overlapped I/O this means that the operation has started and will complete later, not that
// it failed.
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_STACK_OVERFLOW = 1001;
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_CANTOPEN = 1011;
inline constexpr DWORD ERROR_CANTREAD = 1012;
inline constexpr DWORD ERROR_CANTWRITE = 1013;
inline constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
// RegDeleteKeyW returns this when an ancestor on the handle's recorded path can no longer be
// found.
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
