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

#include "imaging/io/ieformats.h"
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
    ASSERT_EQ(Shell("/usr/bin/python3 -c 'import http.server, pyftpdlib' 2>/dev/null"), 0)
        << "python3 with pyftpdlib missing (scripts/install-deps.sh installs it)";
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
    WriteFileText("serve_http.py", kHttpServer);
    WriteFileText("serve_ftp.py", kFtpServer);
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
  Server ftp;
  ASSERT_TRUE(ftp.Start(Dir.Path, "serve_ftp.py", "'" + Dir.Path + "' ftp.port"));
  const std::string host = "127.0.0.1:" + std::to_string(ftp.Port);
  Got g = Download("ftp://ann:s3cret@" + host + "/pic.png");
  EXPECT_TRUE(g.Ok);
  EXPECT_EQ(g.Data, Pic);
  EXPECT_EQ(g.Response, u"png");
  EXPECT_TRUE(g.Progress.empty());  // no length known: no progress
  EXPECT_FALSE(Download("ftp://ann:wrong@" + host + "/pic.png").Ok);
  EXPECT_FALSE(Download("ftp://ann:s3cret@" + host + "/none.png").Ok);
}

// Starts the HTTP server of the test (HTTPS with Cert and Key).
bool StartHttp(Server& S, const std::string& Dir, const std::string& Cert = "", const std::string& Key = "") {
  std::string args = "'" + Dir + "' http.port '" + Dir + "/requests.log'";
  if (!Cert.empty()) args += " '" + Cert + "' '" + Key + "'";
  return S.Start(Dir, "serve_http.py", args);
}

TEST_F(URLTest, HttpDownloadsTheBodyReportsProgressAndNamesItsAgent) {
  Server http;
  ASSERT_TRUE(StartHttp(http, Dir.Path));
  const std::string base = "http://127.0.0.1:" + std::to_string(http.Port);
  Got g = Download(base + "/pic.png");
  EXPECT_TRUE(g.Ok);
  EXPECT_EQ(g.Data, Pic);
  EXPECT_EQ(g.Response, u"png");  // the type after "/", without its parameters
  ASSERT_FALSE(g.Progress.empty());
  EXPECT_EQ(g.Progress.back(), 100);
  // An address without a path asks for the root.
  Got root = Download(base);
  EXPECT_TRUE(root.Ok);
  EXPECT_EQ(root.Data, Pic);
  const std::string log = Log();
  EXPECT_NE(log.find("GET /pic.png HTTP/1.1"), std::string::npos) << log;
  EXPECT_NE(log.find("GET / HTTP/1.1"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("UA ") + IEURLAgent), std::string::npos) << log;
}

TEST_F(URLTest, HttpErrorsBrokenBodiesAndOversizedBodiesFail) {
  Server http;
  ASSERT_TRUE(StartHttp(http, Dir.Path));
  const std::string base = "http://127.0.0.1:" + std::to_string(http.Port);
  struct Case {
    const char* Path;
    int64_t MaxBytes;
    bool Ok;
  } cases[] = {
      {"/missing.png", int64_t(1) << 30, false},  // 404 with an error page
      {"/lying.png", int64_t(1) << 30, false},    // fewer bytes than announced
      {"/nolen.png", int64_t(1) << 30, true},     // no length: read to the close
      {"/big", int64_t(1) << 30, true},
      {"/big", 1000, false},       // announced beyond the limit
      {"/bignolen", 1000, false},  // unannounced, grows beyond the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + " limit " + std::to_string(c.MaxBytes));
    IEURLMaxBytes = c.MaxBytes;
    Got g = Download(base + c.Path);
    EXPECT_EQ(g.Ok, c.Ok);
    if (!c.Ok) continue;
    if (std::string(c.Path) == "/nolen.png") {
      EXPECT_EQ(g.Data, Pic);
    } else if (std::string(c.Path) == "/big") {
      EXPECT_EQ(g.Data.size(), 5000u);
    }
  }
}

TEST_F(URLTest, HttpsTrustsOnlyTheAuthorityItIsGiven) {
  ASSERT_TRUE(HaveTool("openssl"));
  // A private authority and a server certificate it signs for 127.0.0.1.
  const std::string d = "'" + Dir.Path + "'";
  ASSERT_EQ(Shell("cd " + d +
                  " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key"
                  " -out ca.pem -days 2 -subj /CN=GimroTalTestAuthority"
                  " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key"
                  " -out srv.csr -subj /CN=127.0.0.1"
                  " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf"
                  " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem"
                  " -days 2 -extfile ext.cnf >/dev/null 2>&1"),
            0);
  Server https;
  ASSERT_TRUE(StartHttp(https, Dir.Path, Dir.File("srv.pem"), Dir.File("srv.key")));
  const std::string url = "https://127.0.0.1:" + std::to_string(https.Port) + "/pic.png";

  IEURLCertificateFile = Utf8ToWide(Dir.File("ca.pem"));
  Got trusted = Download(url);
  EXPECT_TRUE(trusted.Ok);
  EXPECT_EQ(trusted.Data, Pic);
  // The system's authorities do not know this one.
  IEURLCertificateFile = u"";
  EXPECT_FALSE(Download(url).Ok);
  IEURLVerifyCertificates = false;
  EXPECT_TRUE(Download(url).Ok);
}

TEST_F(URLTest, TheComponentLoadsAPictureFromAnAddress) {
  Server http;
  ASSERT_TRUE(StartHttp(http, Dir.Path));
  const std::string base = "http://127.0.0.1:" + std::to_string(http.Port);
  // Loads by content need the format registry a started program has.
  IEBuildFormatRegistry();
  struct FreeRegistry {
    ~FreeRegistry() { IEFreeFormatRegistry(); }
  } freeRegistry;
  TZiduzUvIO io(nullptr);
  io.LoadFromURL(Utf8ToWide(base + "/pic.png"));
  ASSERT_FALSE(io.Aborting());
  ASSERT_EQ(io.IEBitmap()->Width(), 40);
  ASSERT_EQ(io.IEBitmap()->Height(), 30);
  const Byte* p = static_cast<const Byte*>(io.IEBitmap()->GetScanline(29)) + 3 * 39;
  EXPECT_EQ(p[0], Byte(39 * 6));
  EXPECT_EQ(p[1], Byte(29 * 8));
  EXPECT_EQ(p[2], Byte(39 ^ 29));
  // A file load given an address goes the same way; an error page loads nothing.
  TZiduzUvIO byName(nullptr);
  byName.LoadFromFile(Utf8ToWide(base + "/pic.png"));
  EXPECT_FALSE(byName.Aborting());
  EXPECT_EQ(byName.IEBitmap()->Width(), 40);
  TZiduzUvIO missing(nullptr);
  missing.LoadFromURL(Utf8ToWide(base + "/missing.png"));
  EXPECT_TRUE(missing.Aborting());
}

}  // namespace
}  // namespace url_tests
