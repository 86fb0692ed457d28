// The type library YOROZULib 1.0: the three dual interfaces IYorozu, ISocket and IFTP,
// their identifiers, and their dispatch tables. Each interface's members are listed
// once below (see platform/dispatch.h for the notation); the vtable, the dispatch table,
// the objects' forwarding and the type information are all generated from these lists.
// Vtable slots follow the seven of IDispatch in DISPID order.
#pragma once

#include "platform/dispatch.h"

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

// Declaring these constants extern here also gives their definitions in typelib.cc external
// linkage. A const object at namespace scope is otherwise private to its own file in C++, so
// typelib.cc has to keep including this header.
extern const GUID LIBID_YOROZULib;
// CLSIDs name the classes a client creates, IIDs the interfaces it then asks for. Both are plain
// GUIDs to the compiler, so a mix-up of the two builds and shows only at run time.
extern const CLSID CLSID_Yorozu;
extern const CLSID CLSID_Socket;
extern const CLSID CLSID_FTP;
// Under COM's rules an IID stands for one fixed vtable layout. Clients bound to the vtable rely on
// the slots and signatures that the matching member list below produces, so reordering or retyping
// its rows under the same IID breaks them.
extern const IID IID_IYorozu;
extern const IID IID_ISocket;
extern const IID IID_IFTP;

// M is a macro applied to each row: DISPID, kind, name for scripts, C++ method name, parameters.
// The parameter list has its own parentheses so that its commas stay inside one macro argument. An
// OPT entry carries the default used when the argument is left out, and OPT entries come after the
// required ones. RETVAL, where present, is last and becomes an output pointer: the Counter row
// gives Counter(BSTR para, LONG ctr, VARIANT* pVal). Debug and Sleep have none. The two CodePage
// rows share DISPID 48, and their kind, PROPGET or PROPPUT, tells them apart.
#define YOROZU_MEMBERS(M)                                                                      \
  M(1, FUNC, Split, Split, ((IN, BSTR, regstr), (IN, BSTR, target), (OPT, LONG, limit, 0),     \
                            (RETVAL, VARIANT, pvaVariant)))                                    \
  M(2, FUNC, Match, Match, ((IN, BSTR, regstr), (IN, BSTR, target), (RETVAL, BSTR, pVal)))     \
  M(3, FUNC, Replace, Replace, ((IN, BSTR, regstr), (IN, BSTR, target), (RETVAL, BSTR, pVal))) \
  M(4, FUNC, Translate, Translate, ((IN, BSTR, regstr), (IN, BSTR, target),                    \
                                    (INOUT, VARIANT, out), (RETVAL, LONG, plong)))             \
  M(5, FUNC, SendMail, SendMail, ((IN, BSTR, server), (IN, BSTR, to), (IN, BSTR, from),        \
                                  (IN, BSTR, subj), (IN, BSTR, body), (IN, BSTR, file),        \
                                  (RETVAL, BSTR, pVal)))                                       \
  M(6, FUNC, FileCheck, FileCheck, ((IN, BSTR, fname), (RETVAL, LONG, plVal)))                 \
  M(7, FUNC, Sort, Sort, ((INOUT, VARIANT, pVal), (IN, LONG, asdes), (IN, LONG, offset),       \
                          (IN, LONG, length), (RETVAL, LONG, ptime)))                          \
  M(8, FUNC, ReadDir, ReadDir, ((IN, BSTR, dirname), (RETVAL, VARIANT, pvaVariant)))           \
  M(9, FUNC, Space, Space, ((RETVAL, BSTR, pVal)))                                             \
  M(10, FUNC, IsNum, IsNum, ((IN, BSTR, str), (RETVAL, LONG, plVal)))                          \
  M(11, FUNC, strftime, strftime, ((IN, BSTR, format), (RETVAL, BSTR, pVal)))                  \
  M(12, FUNC, FGrep, FGrep, ((IN, BSTR, fname), (IN, BSTR, regstr), (IN, LONG, max),           \
                             (OPT, LONG, opt, 0), (RETVAL, VARIANT, pVariant)))                \
  M(13, FUNC, RepTagChar, RepTagChar, ((IN, BSTR, str), (RETVAL, BSTR, pVal)))                 \
  M(14, FUNC, BinaryRead, BinaryRead, ((IN, BSTR, fname), (RETVAL, VARIANT, pVal)))            \
  M(15, FUNC, HAN2ZEN, HAN2ZEN, ((IN, BSTR, str), (RETVAL, BSTR, pVal)))                       \
  M(16, FUNC, sprintf, sprintf, ((IN, BSTR, format), (IN, VARIANT, args), (RETVAL, BSTR, pVal))) \
  M(17, FUNC, SendMailEx, SendMailEx, ((IN, BSTR, logfile), (IN, BSTR, server), (IN, BSTR, to), \
                                       (IN, BSTR, from), (IN, BSTR, subj), (IN, BSTR, body),   \
                                       (IN, BSTR, file), (RETVAL, BSTR, pVal)))                \
  M(18, FUNC, Debug, Debug, ((IN, VARIANT, vstr), (OPT, LONG, opt, 0)))                        \
  M(19, FUNC, StrConv, StrConv, ((IN, BSTR, str), (IN, LONG, conv), (RETVAL, BSTR, pVal)))     \
  M(20, FUNC, FormSaveAs, FormSaveAs, ((IN, VARIANT, array), (IN, BSTR, formname),             \
                                       (IN, BSTR, fpath), (RETVAL, LONG, pVal)))               \
  M(21, FUNC, Form, Form, ((IN, VARIANT, array), (IN, BSTR, formname), (OPT, LONG, type, 0),   \
                           (RETVAL, BSTR, pVal)))                                              \
  M(22, FUNC, FormBinary, FormBinary, ((IN, VARIANT, array), (IN, BSTR, formname),             \
                                       (RETVAL, VARIANT, pVal)))                               \
  M(23, FUNC, BinaryWrite, BinaryWrite, ((IN, VARIANT, array), (IN, BSTR, fpath),              \
                                         (OPT, LONG, mode, 0), (RETVAL, LONG, pVal)))          \
  M(24, FUNC, FormFileName, FormFileName, ((IN, VARIANT, array), (IN, BSTR, formname),         \
                                           (OPT, LONG, type, 0), (RETVAL, BSTR, pVal)))        \
  M(25, FUNC, FormFileSize, FormFileSize, ((IN, VARIANT, array), (IN, BSTR, formname),         \
                                           (RETVAL, LONG, pVal)))                              \
  M(26, FUNC, ReadMail, ReadMail, ((IN, VARIANT, filename), (IN, BSTR, para),                  \
                                   (IN, BSTR, dirname), (RETVAL, VARIANT, pVal)))              \
  M(27, FUNC, RcvMail, RcvMail, ((IN, BSTR, svname), (IN, BSTR, user), (IN, BSTR, pass),       \
                                 (IN, BSTR, command), (IN, BSTR, dirname),                     \
                                 (RETVAL, VARIANT, pVal)))                                     \
  M(28, FUNC, Execute, Execute, ((IN, BSTR, cmd), (IN, LONG, mode), (INOUT, VARIANT, psdout),  \
                                 (RETVAL, LONG, pVal)))                                        \
  M(29, FUNC, KconvFile, KconvFile, ((IN, BSTR, infile), (IN, BSTR, outfile),                  \
                                     (IN, LONG, outtype), (OPT, LONG, intype, 0),              \
                                     (RETVAL, LONG, pVal)))                                    \
  M(30, FUNC, Kconv, Kconv, ((IN, VARIANT, indata), (IN, LONG, outtype),                       \
                             (OPT, LONG, intype, 0), (RETVAL, VARIANT, pVal)))                 \
  M(31, FUNC, BinaryConcat, BinaryConcat, ((IN, VARIANT, a), (IN, VARIANT, b),                 \
                                           (RETVAL, VARIANT, pVal)))                           \
  M(32, FUNC, SplitB, SplitB, ((IN, BSTR, regstr), (IN, VARIANT, target),                      \
                               (OPT, LONG, limit, 0), (RETVAL, VARIANT, pVal)))                \
  M(33, FUNC, DebugClear, DebugClear, ((RETVAL, LONG, pVal)))                                  \
  M(34, FUNC, ByteArray, ByteArray, ((IN, BSTR, data), (OPT, LONG, mode, 0),                   \
                                     (RETVAL, VARIANT, pVal)))                                 \
  M(35, FUNC, MatchEx, MatchEx, ((IN, BSTR, regstr), (IN, BSTR, target),                       \
                                 (OPT, LONG, mode, 0), (RETVAL, VARIANT, pVal)))               \
  M(36, FUNC, Counter, Counter, ((IN, BSTR, para), (IN, LONG, ctr), (RETVAL, VARIANT, pVal)))  \
  M(37, FUNC, Version, Version, ((OPT, LONG, type, 0), (RETVAL, BSTR, pVal)))                  \
  M(38, FUNC, Base64, Base64, ((IN, BSTR, str), (OPT, LONG, mode, 0), (RETVAL, BSTR, pVal)))   \
  M(39, FUNC, W3get, W3get, ((IN, BSTR, arg), (RETVAL, LONG, pVal)))                           \
  M(40, FUNC, GetTempFile, GetTempFile, ((OPT, BSTR, dir, ""), (RETVAL, BSTR, pVal)))          \
  M(41, FUNC, MidB, MidB, ((IN, VARIANT, str), (IN, LONG, start), (OPT, LONG, len, 0),         \
                           (RETVAL, VARIANT, pVal)))                                           \
  M(42, FUNC, MatchB, MatchB, ((IN, BSTR, regstr), (IN, VARIANT, target), (RETVAL, LONG, pVal))) \
  M(43, FUNC, SortMail, SortMail, ((IN, BSTR, dir), (IN, BSTR, header), (OPT, LONG, opt, 0),   \
                                   (OPT, BSTR, filter, ""), (OPT, LONG, del, 0),               \
                                   (RETVAL, VARIANT, pVal)))                                   \
  M(44, FUNC, Sleep, Sleep, ((IN, LONG, sec)))                                                 \
  M(45, FUNC, MD5, MD5, ((IN, BSTR, str), (OPT, LONG, type, 0), (RETVAL, BSTR, pVal)))         \
  M(46, FUNC, Execute2, Execute2, ((IN, BSTR, cmd), (IN, LONG, mode), (RETVAL, VARIANT, pVal))) \
  M(47, PROPGET, Result, get_Result, ((RETVAL, LONG, pVal)))                                   \
  M(48, PROPGET, CodePage, get_CodePage, ((RETVAL, LONG, pVal)))                               \
  M(48, PROPPUT, CodePage, put_CodePage, ((IN, LONG, newVal)))

// DISPIDs start again at 1 here and mean something only within one interface: Result is 9 in this
// list and 47 in YOROZU_MEMBERS. ReadLine and Read pass a VARIANT back through an OUT parameter
// and return a LONG, while ReadLine2 and Read2 return the VARIANT itself, so the members of a pair
// cannot replace each other. Connect is the one row in the three lists with a numeric default
// other than 0: a call with only svr and port gets a timeout of 120.
#define SOCKET_MEMBERS(M)                                                                      \
  M(1, FUNC, Connect, Connect, ((IN, BSTR, svr), (IN, LONG, port), (OPT, LONG, timeout, 120),  \
                                (RETVAL, LONG, pVal)))                                         \
  M(2, FUNC, ReadLine, ReadLine, ((OUT, VARIANT, data), (RETVAL, LONG, pVal)))                 \
  M(3, FUNC, Write, Write, ((IN, VARIANT, data), (RETVAL, LONG, pVal)))                        \
  M(4, FUNC, WriteHex, WriteHex, ((IN, BSTR, data), (RETVAL, LONG, pVal)))                     \
  M(5, FUNC, Read, Read, ((OUT, VARIANT, data), (OPT, LONG, mode, 0), (RETVAL, LONG, pVal)))   \
  M(6, FUNC, Close, Close, ((RETVAL, LONG, pVal)))                                             \
  M(7, FUNC, Read2, Read2, ((OPT, LONG, mode, 0), (RETVAL, VARIANT, pVal)))                    \
  M(8, FUNC, ReadLine2, ReadLine2, ((RETVAL, VARIANT, pVal)))                                  \
  M(9, PROPGET, Result, get_Result, ((RETVAL, LONG, pVal)))

// File arguments run from source to destination: GetFile takes remote and then local, PutFile and
// PutToday local and then remote. Both are BSTRs, so the compiler does not notice when they are
// swapped in a row or in a call. The name "command" is compared literally by FtpHelp in
// typelib.cc, so a change of its spelling here has to be made there too. This interface has no
// properties; GetReply is an ordinary method that returns a BSTR.
#define FTP_MEMBERS(M)                                                                         \
  M(1, FUNC, Connect, Connect, ((IN, BSTR, svr), (IN, BSTR, user), (IN, BSTR, pass),           \
                                (RETVAL, LONG, pVal)))                                         \
  M(2, FUNC, Close, Close, ((RETVAL, LONG, pVal)))                                             \
  M(3, FUNC, GetFile, GetFile, ((IN, BSTR, remote), (IN, BSTR, local), (OPT, LONG, type, 0),   \
                                (RETVAL, LONG, pVal)))                                         \
  M(4, FUNC, OpenLog, OpenLog, ((IN, BSTR, file), (OPT, LONG, mode, 0), (RETVAL, LONG, pVal))) \
  M(5, FUNC, PutFile, PutFile, ((IN, BSTR, local), (IN, BSTR, remote), (OPT, LONG, type, 0),   \
                                (RETVAL, LONG, pVal)))                                         \
  M(6, FUNC, DeleteFile, DeleteFile, ((IN, BSTR, remote), (RETVAL, LONG, pVal)))               \
  M(7, FUNC, CloseLog, CloseLog, ((RETVAL, LONG, pVal)))                                       \
  M(8, FUNC, RenameFile, RenameFile, ((IN, BSTR, oldfile), (IN, BSTR, newfile),                \
                                      (RETVAL, LONG, pVal)))                                   \
  M(9, FUNC, GetDir, GetDir, ((IN, BSTR, remote), (OPT, LONG, mode, 0), (RETVAL, VARIANT, pVal))) \
  M(10, FUNC, command, command, ((IN, BSTR, cmd), (RETVAL, LONG, pVal)))                       \
  M(11, FUNC, GetReply, GetReply, ((RETVAL, BSTR, pVal)))                                      \
  M(12, FUNC, PutToday, PutToday, ((IN, BSTR, local), (IN, BSTR, remote), (OPT, LONG, type, 0), \
                                   (RETVAL, LONG, pVal)))

// The rows become members in list order after the seven of IDispatch. Counting slots from 0, Split
// is in slot 7 and a method with DISPID n in slot n + 6, up to get_CodePage in slot 54;
// put_CodePage, the second row of DISPID 48, is in slot 55. A new row therefore belongs at the
// end, where it moves no existing slot. Changing the parameters of a row changes the signature
// that definitions such as Yorozu::Counter and Yorozu::Debug have to match.
struct IYorozu : IDispatch {
  YOROZU_MEMBERS(YZ_DECLARE_MEMBER)
};
// The same numbering puts Connect in slot 7 and get_Result in slot 15. The slots are separate from
// those of IYorozu, since each interface derives from IDispatch directly.
struct ISocket : IDispatch {
  SOCKET_MEMBERS(YZ_DECLARE_MEMBER)
};
// Connect is in slot 7 and PutToday in slot 18. Connect takes three strings here but a string and
// two numbers in ISocket, so a pointer of one interface must not be used as the other.
struct IFTP : IDispatch {
  FTP_MEMBERS(YZ_DECLARE_MEMBER)
};

// The dispatch tables of the three interfaces.
extern const InterfaceInfo kIYorozuInfo;
// Each table points to its member array, which is private to typelib.cc, and carries the length
// with it, so code elsewhere reaches the rows only through these objects. They have static storage
// duration and are never freed.
extern const InterfaceInfo kISocketInfo;
extern const InterfaceInfo kIFTPInfo;

// The type library's name, version and help string.
constexpr const char* kTypeLibName = "YOROZULib";
// The "1.0" here is only text inside the help string; changing it does not change a version number
// held elsewhere.
constexpr const char* kTypeLibHelp = "Yorozu 1.0 Type Library";
// 0x0409 is the Windows locale identifier for US English, although the help strings of the members
// in typelib.cc begin with half-width katakana.
constexpr LCID kTypeLibLcid = 0x0409;

#pragma GCC visibility pop
