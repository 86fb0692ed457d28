// The mail and socket library (and the fetch library) against real servers, as a Windows program under Wine
// (peers.sh starts the servers and checks what arrives). One step a call:
//   peers send SERVER TO FROM SUBJECT BODY FILES   "sent" or "failed: REASON"
//   peers pop3 SERVER USER PASS COMMAND DIR        "rc N" and the strings, one a line
//   peers mime FILE DIR                            the decoded strings of a mail file
//   peers w3get "URL OUTFILE [OPTIONS]"          W3get's result ("w3get N")
//   peers trust|untrust CERT   adds the PEM certificate CERT to the current user's ROOT
//        store of the system, or removes it again
//   peers ftp HOST PORT USER PASS CAFILE|system|- LOCAL   login (TLS when CAFILE is
//        given, against the system's store alone with "system"),
//        CWD up, STOR LOCAL as "up.bin", RETR it into LOCAL.back, LIST into LOCAL.list: one line
//        per step, "STEP RESULT"
// Texts are in the code page 65001. Exit status 0 when every step succeeded.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "libs/yzinetx/yzinetx.h"
#include "libs/yzsmtp/yzsmtp.h"

namespace {

int Send(char** a) {
  char msg[YZ_SENDMAIL_MSG_SIZE] = {};
  int sent = YzSendMail(a[0], a[1], a[2], a[3], a[4], a[5], msg, 65001);
  printf(sent ? "sent\n" : "failed: %s\n", msg);
  return sent ? 0 : 1;
}

void PrintList(const YzMailList& list) {
  for (int i = 0; i < list.count; ++i) printf("%s\n", list.strings[i]);
}

int Pop3(char** a) {
  YzMailList list = {};
  char msg[YZ_MAIL_MESSAGE_SIZE] = {};
  int32_t rc = YzPOP3(a[0], a[1], a[2], a[3], a[4], &list, msg);
  printf("rc %d %s\n", rc, msg);
  PrintList(list);
  YzFreeArray(&list);
  return rc == 1 ? 0 : 1;
}

int Mime(char** a) {
  YzMailList list = {};
  char msg[YZ_MAIL_MESSAGE_SIZE] = {};
  int32_t rc = YzMIME("get", a[0], a[1], &list, msg, 65001);
  printf("rc %d %s\n", rc, msg);
  PrintList(list);
  YzFreeArray(&list);
  return rc > 0 ? 0 : 1;
}

int Ftp(char** a) {
  YzSocket* s = YzSocketCreate();
  int failed = 0;
  auto step = [&](const char* name, int32_t r, int32_t good) {
    printf("%s %d %s\n", name, r, r == good ? "ok" : YzSocketGetReply(s));
    if (r != good) failed = 1;
    return r == good;
  };
  // CAFILE "system": TLS checked against the system's store alone.
  bool tls = strcmp(a[4], "-") != 0;
  bool system = strcmp(a[4], "system") == 0;
  const std::string local = a[5];
  if (tls) step("tls", YzSocketSetTls(s, 1, system ? "" : a[4]), 0);
  if (step("connect", YzSocketConnect(s, a[0], atoi(a[1]), 20), 0) &&
      step("login", YzSocketFtpConnect(s, a[2], a[3]), 0) && step("cwd", YzSocketFtpCommand(s, "CWD up"), 2)) {
    step("stor", YzSocketSendFile(s, local.c_str(), "STOR up.bin", 'I'), 2);
    step("retr", YzSocketRetrieveFile(s, "RETR up.bin", (local + ".back").c_str(), 'I'), 2);
    step("list", YzSocketRetrieveFile(s, "LIST", (local + ".list").c_str(), 'A'), 2);
    YzSocketFtpClose(s);
  }
  YzSocketDestroy(s);
  return failed;
}

// The certificate of a PEM file as the system's context; null when it cannot be read.
PCCERT_CONTEXT ReadCertificate(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string pem = text.str();
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
    return nullptr;
  std::string der(size, '\0');
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                            nullptr, nullptr))
    return nullptr;
  return CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size);
}

int Trust(const char* path, bool add) {
  PCCERT_CONTEXT cert = ReadCertificate(path);
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "ROOT");
  bool ok = cert && root;
  if (ok && add) ok = CertAddCertificateContextToStore(root, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (ok && !add) {
    PCCERT_CONTEXT found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
    ok = found && CertDeleteCertificateFromStore(found);
  }
  if (root) CertCloseStore(root, 0);
  if (cert) CertFreeCertificateContext(cert);
  printf("%s %s\n", add ? "trust" : "untrust", ok ? "ok" : "failed");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "send" && argc == 8) return Send(argv + 2);
  if (what == "pop3" && argc == 7) return Pop3(argv + 2);
  if (what == "mime" && argc == 4) return Mime(argv + 2);
  if (what == "ftp" && argc == 8) return Ftp(argv + 2);
  if (what == "w3get" && argc == 3) {
    int32_t r = W3get(argv[2], 0);
    printf("w3get %d\n", r);
    return r == 200 ? 0 : 1;
  }
  if ((what == "trust" || what == "untrust") && argc == 3) return Trust(argv[2], what == "trust");
  fputs("usage: peers send|pop3|mime|ftp ... (see peers.cc)\n", stderr);
  return 2;
}
