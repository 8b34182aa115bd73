// What a backend reports of its engine's loads and downloads, in terms that
// are no engine's own. The rules about them (which failures the shell
// answers, who may download, what the file is called) live in the shell.
#pragma once

#include <string>

namespace zorvo::platform {

// Why a top-level load ended without a document of its own.
enum class LoadFailureKind {
  // The network did not get the request through: the name did not
  // resolve, the connection was refused, reset or timed out, or there is
  // no network.
  unreachable,
  // The connection could not be made secure: the server's certificate was
  // refused, or the handshake failed.
  insecure,
  // The server answered with redirects that never ended (or more of them
  // than the engine follows): the service is up but cannot be used.
  too_many_redirects,
  // Anything else: the load was stopped, replaced, refused by a rule, turned
  // into a download, or the engine cannot show what came.
  other,
};

struct LoadFailure {
  std::string target;  // the address whose load failed, serialised
  LoadFailureKind kind = LoadFailureKind::other;
};

struct DownloadRequest {
  std::string url;  // what is downloaded: http(s), blob:, data:
  // An address whose origin stands for the document that started the
  // download: that document's address where the engine names it (the
  // request's Referer); otherwise a blob: download's own address, which
  // carries the origin of the document that made it; otherwise empty. The
  // address of any other download never stands in: a foreign frame may
  // download a web-app address. A data: address, or an empty one, stands for
  // no origin at all.
  std::string requester;
  // The file name the server or the page suggests, as the engine reports
  // it; not yet safe to use.
  std::string suggested_name;
};

}  // namespace zorvo::platform
