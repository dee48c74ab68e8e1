// How a failed file-system request (its errno) becomes a failure code.
#pragma once

namespace memokit {

// The request that failed; only the creation of a file reads ENOSPC differently.
enum class FileRequest { Open, Create, Read, Write, Seek, Resize, Length };

// The failure code for errno `error` from `request`. The table:
//
//   errno                                   request     code
//   ENOENT, ENOTDIR, ELOOP, ENAMETOOLONG    any          76  a directory of the path is missing
//   ENXIO, ENODEV                           any          53  the file's device does not exist
//   EACCES, EPERM, EISDIR, ETXTBSY          any          75  access denied
//   ENOSPC, EDQUOT                          Create       75  no room for a new directory entry
//   ENOSPC, EDQUOT, EFBIG                   other        61  disk full or file size limit
//   EROFS                                   any          70  write-protected
//   EMFILE, ENFILE                          any          67  no free file handle
//   ENOMEM                                  any           7  no memory for the request
//   ENOMEDIUM                               any          71  drive not ready
//   EMEDIUMTYPE, EBADMSG, EUCLEAN           any          72  unreadable medium, corrupt data
//   EIO                                     any          57  device input/output failure
//   EXDEV                                   any          74  a request across two devices
//   anything else                           any          51
//
// ENOENT on the file itself never gets here when a channel is opened: that
// file is created instead, so an ENOENT that does arrive names a directory.
int failureCodeForErrno(int error, FileRequest request);

}  // namespace memokit
