// Pictures from addresses: the parser as a table, then downloads from servers
// the test starts on 127.0.0.1 (HTTP, HTTPS with a private authority, FTP
// with a user), compared byte for byte, with what the server saw of the
// request; error pages, short and endless bodies, and the size limit fail.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "imaging/io/ieurl.h"
#include "imaging/io/ziduzuvio.h"
#include "io_test_util.h"
#include "platform/base/sysutils.h"
#include "tests/support/stream_bytes.h"
#include "tests/support/wait.h"

namespace url_tests {
namespace {

using namespace io_test;
using gt_test::Capture;
using gt_test::HaveTool;

TEST(URLParse, PartsAsTheAddressGivesThem) {
  struct Case {
    const char16_t* URL;
    bool Ok;
    Integer Scheme;
    const char16_t* Host;
    Integer Port;
    const char16_t *User, *Password, *Path;
  } cases[] = {
      {u"http://example.org/a/b.png", true, 1, u"example.org", 80, u"", u"", u"/a/b.png"},
      {u"https://example.org:8443/p.jpg", true, 2, u"example.org", 8443, u"", u"", u"/p.jpg"},
      {u"HTTPS://example.org/p.jpg", true, 2, u"example.org", 443, u"", u"", u"/p.jpg"},
      {u"ftp://ann:s3cret@files.example.org/pub/x.tif", true, 3, u"files.example.org", 21, u"ann", u"s3cret",
       u"/pub/x.tif"},
      {u"ftp://ann:@host:2121/x", true, 3, u"host", 2121, u"ann", u"", u"/x"},
      {u"http://host:abc/x", true, 1, u"host", 80, u"", u"", u"/x"},  // a port that is no number
      {u"http://example.org", true, 1, u"example.org", 80, u"", u"", u"/"},  // no path: the root
      {u"http://[::1]:8080/x.png", true, 1, u"[::1]", 8080, u"", u"", u"/x.png"},
      {u"http://[::1]/x.png", true, 1, u"[::1]", 80, u"", u"", u"/x.png"},
      {u"http://ann@host/x", false, 0, u"", 0, u"", u"", u""},  // credentials without ":"
      {u"gopher://host/x", false, 0, u"", 0, u"", u"", u""},
      {u"http:///x", false, 0, u"", 0, u"", u"", u""},  // no host
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.URL));
    TIEURLParts p;
    ASSERT_EQ(IEParseURL(c.URL, p), c.Ok);
    if (!c.Ok) continue;
    EXPECT_EQ(p.Scheme, c.Scheme);
    EXPECT_EQ(p.Host, WideString(c.Host));
    EXPECT_EQ(p.Port, c.Port);
    EXPECT_EQ(p.User, WideString(c.User));
    EXPECT_EQ(p.Password, WideString(c.Password));
    EXPECT_EQ(p.Path, WideString(c.Path));
  }
}

// ---------------------------------------------------------------------------
// Servers

const char* kHttpServer = R"PY(
import sys, os, ssl, http.server
root, portfile, log = sys.argv[1:4]
cert = sys.argv[4] if len(sys.argv) > 4 else None
pic = open(os.path.join(root, 'pic.png'), 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def reply(self, code, body, ctype='image/png', length=None, close=False):
        self.send_response(code)
        self.send_header('Content-Type', ctype)
        if length is not None: self.send_header('Content-Length', str(length))
        if close: self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(body)
        if close: self.close_connection = True
    def do_GET(self):
        with open(log, 'a') as f:
            f.write(self.requestline + '\n' + 'UA ' + str(self.headers.get('User-Agent')) + '\n' +
                    'AUTH ' + str(self.headers.get('Authorization')) + '\n')
        p = self.path
        if p in ('/', '/pic.png'): self.reply(200, pic, 'image/png; charset=binary', len(pic))
        elif p == '/nolen.png': self.reply(200, pic, close=True)
        elif p == '/lying.png': self.reply(200, pic, length=len(pic) + 1000, close=True)
        elif p == '/big': self.reply(200, b'x' * 5000, length=5000)
        elif p == '/bignolen': self.reply(200, b'x' * 5000, close=True)
        else: self.reply(404, b'<html>not here</html>', 'text/html', 21)
srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
if cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, sys.argv[5])
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
open(portfile + '.tmp', 'w').write(str(srv.server_address[1]))
os.rename(portfile + '.tmp', portfile)
srv.serve_forever()
)PY";

const char* kFtpServer = R"PY(
import sys, os, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
root, portfile = sys.argv[1:3]
a = DummyAuthorizer()
a.add_user('ann', 's3cret', root, perm='elr')
FTPHandler.authorizer = a
srv = FTPServer(('127.0.0.1', 0), FTPHandler)
open(portfile + '.tmp', 'w').write(str(srv.address[1]))
os.rename(portfile + '.tmp', portfile)
srv.serve_forever()
)PY";

// A server process of the test's own, stopped by its id when the test ends.
struct Server {
  std::string PidFile, PortFile;
  int Port = 0;
  bool Start(const std::string& Dir, const std::string& Script, const std::string& Args) {
    PidFile = Dir + "/" + Script + ".pid";
    // The script's second argument names its port file.
    const size_t q = Args.find("' ");
    PortFile = Dir + "/" + Args.substr(q + 2, Args.find(' ', q + 2) - (q + 2));
    if (Shell("cd '" + Dir + "' && /usr/bin/python3 '" + Script + "' " + Args + " >/dev/null 2>&1 & echo $! > '" +
              PidFile + "'") != 0)
      return false;
    if (!gt_test::WaitUntil([&] { return !ReadFile(PortFile).empty(); })) return false;
    const Bytes b = ReadFile(PortFile);
    Port = std::atoi(std::string(b.begin(), b.end()).c_str());
    return Port > 0;
  }
  ~Server() {
    const Bytes b = ReadFile(PidFile);
    const int pid = std::atoi(std::string(b.begin(), b.end()).c_str());
    if (pid > 0) ::kill(pid, SIGTERM);
  }
};

class URLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("/usr/bin/python3 -c 'import http.server' 2>/dev/null") != 0) GTEST_SKIP() << "python3 missing";
    // The served picture: a small PNG made by the library itself.
    TZiduzUvIO maker(nullptr);
    ASSERT_TRUE(maker.IEBitmap()->Allocate(40, 30, ie24RGB));
    for (Integer y = 0; y < 30; ++y)
      for (Integer x = 0; x < 40; ++x) {
        Byte* p = static_cast<Byte*>(maker.IEBitmap()->GetScanline(y)) + 3 * x;
        p[0] = Byte(x * 6);
        p[1] = Byte(y * 8);
        p[2] = Byte(x ^ y);
      }
    maker.SaveToFile(Utf8ToWide(Dir.File("pic.png")));
    ASSERT_FALSE(maker.Aborting());
    Pic = ReadFile(Dir.File("pic.png"));
    WriteFileText("http.py", kHttpServer);
    WriteFileText("ftp.py", kFtpServer);
    savedVerify = IEURLVerifyCertificates;
    savedFile = IEURLCertificateFile;
    savedMax = IEURLMaxBytes;
  }
  void TearDown() override {
    IEURLVerifyCertificates = savedVerify;
    IEURLCertificateFile = savedFile;
    IEURLMaxBytes = savedMax;
  }
  void WriteFileText(const std::string& Name, const char* Text) {
    io_test::WriteFile(Dir.File(Name), Str(Text));
  }
  std::string Log() {
    const Bytes b = ReadFile(Dir.File("requests.log"));
    return std::string(b.begin(), b.end());
  }
  struct Got {
    bool Ok;
    Bytes Data;
    WideString Response;
    std::vector<Integer> Progress;
  };
  Got Download(const std::string& URL) {
    Got g;
    TMemoryStream s;
    std::atomic<bool> aborting{false};
    g.Ok = IEDownloadURL(
        Utf8ToWide(URL), &s, u"", u"", u"", [&](TObject*, Integer per) { g.Progress.push_back(per); }, nullptr,
        &aborting, g.Response);
    g.Data = gt_test::StreamBytes(s);
    return g;
  }
  TempDir Dir;
  Bytes Pic;
  bool savedVerify = true;
  WideString savedFile;
  int64_t savedMax = 0;
};

TEST_F(URLTest, FtpWithUserAndPassword) {
  if (Shell("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0)
    GTEST_SKIP() << "pyftpdlib missing (scripts/install-deps.sh installs it)";
  Server ftp;
  ASSERT_TRUE(ftp.Start(Dir.Path, "ftp.py", "'" + Dir.Path + "' ftp.port"));
  const std::string host = "127.0.0.1:" + std::to_string(ftp.Port);
  Got g = Download("ftp://ann:s3cret@" + host + "/pic.png");
  EXPECT_TRUE(g.Ok);
  EXPECT_EQ(g.Data, Pic);
  EXPECT_EQ(g.Response, u"png");
  EXPECT_TRUE(g.Progress.empty());  // no length known: no progress
  EXPECT_FALSE(Download("ftp://ann:wrong@" + host + "/pic.png").Ok);
  EXPECT_FALSE(Download("ftp://ann:s3cret@" + host + "/none.png").Ok);
}

}  // namespace
}  // namespace url_tests
