// Composing an outgoing mail (see compose.h and yzsmtp.h for the forms).
#include "libs/yzsmtp/send/compose.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "libs/yzsmtp/send/address.h"
#include "libs/yzsmtp/common/charset.h"
#include "libs/yzsmtp/send/mimetypes.h"
#include "platform/border.h"
#include "platform/random.h"
#include "platform/posixfile.h"

namespace yzsmtp {
namespace {

constexpr size_t kFold = 76;     // header lines are folded before this column
constexpr size_t kMaxWord = 75;  // the longest encoded word (RFC 2047)
constexpr size_t kMaxLine = 998; // the longest line SMTP carries

// One header field, folded as words are added.
class Header {
 public:
  Header(std::string* out, const char* name) : out_(out) {
    out_->append(name).append(":");
    col_ = strlen(name) + 1;
  }
  ~Header() { out_->append("\r\n"); }
  // Room for a word on the current line, after its separating space.
  size_t Room() const { return col_ + 1 >= kFold ? 0 : kFold - col_ - 1; }
  // Adds a word after a space, or on a new line when it does not fit.
  void Word(const std::string& w) {
    if (col_ + 1 + w.size() > kFold && !first_) {
      out_->append("\r\n ");
      col_ = 1;
    } else {
      out_->push_back(' ');
      ++col_;
    }
    out_->append(w);
    col_ += w.size();
    first_ = false;
  }
  // Text that must stay as it is (unstructured ASCII), folded only before its spaces.
  void Unstructured(const std::string& text) {
    out_->push_back(' ');
    ++col_;
    size_t i = 0;
    while (i < text.size()) {
      size_t next = text.find(' ', i + 1);
      if (next == std::string::npos) next = text.size();
      if (col_ + (next - i) > kFold && text[i] == ' ') {
        out_->append("\r\n");
        col_ = 0;
      }
      out_->append(text, i, next - i);
      col_ += next - i;
      i = next;
    }
  }

 private:
  std::string* out_;
  size_t col_;
  bool first_ = true;
};

size_t Base64Length(size_t n) { return (n + 2) / 3 * 4; }

std::string Base64(const std::string& s) {
  std::string out(Base64Length(s.size()) + 1, '\0');
  out.resize(YzBase64(YZ_BASE64_ENCODE, s.data(), s.size(), out.data(), out.size()));
  return out;
}

// Appends base64 of n bytes in lines of 76 characters, each ended by CR LF.
void AppendBase64Lines(const char* data, size_t n, std::string* out) {
  size_t start = out->size();
  size_t lines = (n + 56) / 57;
  out->resize(start + Base64Length(n) + 2 * lines + 1);
  char* o = out->data() + start;
  for (size_t i = 0; i < n; i += 57) {
    size_t take = n - i < 57 ? n - i : 57;
    o += YzBase64(YZ_BASE64_ENCODE, data + i, take, o, 80);
    *o++ = '\r';
    *o++ = '\n';
  }
  out->resize(static_cast<size_t>(o - out->data()));
}

bool PrintableAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Encoded words (B) of a UTF-8 text: ISO-2022-JP when it fits, else UTF-8; each word
// at most 75 characters and never splitting a character.
void EncodedWords(Header* h, const std::string& utf8) {
  std::string sjis;
  bool jis = JisX0208Only(utf8, &sjis);
  const std::string& src = jis ? sjis : utf8;
  const char* prefix = jis ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?";
  size_t overhead = strlen(prefix) + 2;
  const auto* p = reinterpret_cast<const unsigned char*>(src.data());
  size_t i = 0;
  while (i < src.size()) {
    size_t room = h->Room();
    if (room < overhead + 16) room = kMaxWord;  // too little left: the word starts a new line
    if (room > kMaxWord) room = kMaxWord;
    if (room < kMaxWord && src.size() - i <= kMaxWord) {
      // What fits whole on a new line goes there rather than in pieces on this one.
      std::string rest;
      if (jis) AppendIso2022Jp(src.data() + i, src.size() - i, &rest);
      size_t whole = overhead + Base64Length(jis ? rest.size() : src.size() - i);
      if (whole > room && whole <= kMaxWord) room = kMaxWord;
    }
    std::string chunk, coded;
    size_t j = i;
    while (j < src.size()) {
      size_t len = jis ? SjisCharLength(p + j, src.size() - j) : Utf8CharLength(p + j, src.size() - j);
      std::string next;
      if (jis) AppendIso2022Jp(src.data() + i, j + len - i, &next);
      else next.assign(src, i, j + len - i);
      if (overhead + Base64Length(next.size()) > room && j > i) break;
      chunk.swap(next);
      j += len;
    }
    h->Word(prefix + Base64(chunk) + "?=");
    i = j;
  }
}

// A display name: as atoms when it is plain ASCII, a quoted string when it holds
// specials, encoded words otherwise.
void Phrase(Header* h, const std::string& name) {
  if (!PrintableAscii(name) || name.find("=?") != std::string::npos) {
    EncodedWords(h, name);
    return;
  }
  bool atoms = name.find_first_of("()<>[]:;@\\,.\"") == std::string::npos &&
               name.find("  ") == std::string::npos && name.front() != ' ' && name.back() != ' ';
  if (atoms) {
    size_t i = 0;
    while (i < name.size()) {
      size_t sp = name.find(' ', i);
      if (sp == std::string::npos) sp = name.size();
      h->Word(name.substr(i, sp - i));
      i = sp + 1;
    }
    return;
  }
  std::string q = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') q.push_back('\\');
    q.push_back(c);
  }
  h->Word(q + "\"");
}

void Mailboxes(std::string* out, const char* field, const std::vector<const Mailbox*>& boxes) {
  Header h(out, field);
  for (size_t i = 0; i < boxes.size(); ++i) {
    std::string comma = i + 1 < boxes.size() ? "," : "";
    if (boxes[i]->name.empty()) {
      h.Word(boxes[i]->address + comma);
    } else {
      Phrase(&h, boxes[i]->name);
      h.Word("<" + boxes[i]->address + ">" + comma);
    }
  }
}

void Subject(std::string* out, const std::string& subject) {
  Header h(out, "Subject");
  if (subject.empty()) return;
  bool raw = PrintableAscii(subject) && subject.find("=?") == std::string::npos && subject.front() != ' ';
  if (raw) {
    // Folding happens before spaces only: a word that leaves no line under 998 bytes
    // is encoded instead.
    size_t longest = 0, run = 0;
    for (char c : subject) run = c == ' ' ? 0 : run + 1, longest = run > longest ? run : longest;
    raw = longest + 10 < kMaxLine;
  }
  if (raw) h.Unstructured(subject);
  else EncodedWords(&h, subject);
}

std::string Hex(const unsigned char* b, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(digits[b[i] >> 4]), s.push_back(digits[b[i] & 15]);
  return s;
}

std::string RandomHex(size_t bytes) {
  unsigned char b[32] = {};
  if (bytes > sizeof b) bytes = sizeof b;
  if (!SystemRandomBytes(b, bytes)) {
    // No entropy source: time and a counter still make the value unique here.
    static std::atomic<unsigned> counter{0};
    unsigned long long v = static_cast<unsigned long long>(time(nullptr)) ^ (counter++ * 0x9E3779B97F4A7C15ull);
    memcpy(b, &v, bytes < sizeof v ? bytes : sizeof v);
  }
  return Hex(b, bytes);
}

void DateAndId(std::string* out, const std::string& domain) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  struct tm t = {};
  long offset = 0;
  LocalCalendarTime(now, &t, &offset);
  long off = offset / 60;
  char date[80];
  snprintf(date, sizeof date, "Date: %s, %d %s %d %02d:%02d:%02d %c%02ld%02ld\r\n", days[t.tm_wday], t.tm_mday,
           months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, off < 0 ? '-' : '+',
           (off < 0 ? -off : off) / 60, (off < 0 ? -off : off) % 60);
  out->append(date);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &t);
  out->append("Message-ID: <").append(stamp).append(".").append(RandomHex(8)).append("@").append(domain).append(">\r\n");
}

// Every line end (LF, CR LF, CR) as CR LF.
std::string CrLf(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 32);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out.append("\r\n");
    } else if (c == '\n') {
      out.append("\r\n");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

size_t LongestLine(const std::string& s) {
  size_t longest = 0, start = 0;
  while (start <= s.size()) {
    size_t end = s.find("\r\n", start);
    if (end == std::string::npos) end = s.size();
    if (end - start > longest) longest = end - start;
    start = end + 2;
  }
  return longest;
}

// The text part's headers and content.
void TextPart(std::string* out, const std::string& utf8) {
  std::string text = CrLf(utf8), sjis;
  if (JisX0208Only(text, &sjis)) {
    std::string jis;
    AppendIso2022Jp(sjis.data(), sjis.size(), &jis);
    out->append("Content-Type: text/plain; charset=ISO-2022-JP\r\n");
    if (LongestLine(jis) <= kMaxLine) {
      out->append("Content-Transfer-Encoding: 7bit\r\n\r\n").append(jis);
    } else {
      out->append("Content-Transfer-Encoding: base64\r\n\r\n");
      AppendBase64Lines(jis.data(), jis.size(), out);
    }
    return;
  }
  out->append("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n");
  AppendBase64Lines(text.data(), text.size(), out);
}

// The name parameters of an attachment: RFC 2231 (filename*, in pieces that keep the
// lines short) and the RFC 2047 form older Japanese readers show.
void NameParameters(std::string* out, const std::string& type, const std::string& name) {
  if (PrintableAscii(name) && name.find_first_of("\"\\") == std::string::npos && name.size() < 60) {
    out->append("Content-Type: ").append(type).append(";\r\n name=\"").append(name).append("\"\r\n");
    out->append("Content-Disposition: attachment;\r\n filename=\"").append(name).append("\"\r\n");
    return;
  }
  std::string words;
  {
    std::string folded;
    {
      Header h(&folded, "XXXXXX");  // as wide as ' name="'
      EncodedWords(&h, name);
    }
    // "XXXXXX: w1\r\n w2\r\n" -> "w1\r\n w2": the words, folded as in a header.
    words = folded.substr(8, folded.size() - 10);
  }
  out->append("Content-Type: ").append(type).append(";\r\n name=\"").append(words).append("\"\r\n");
  out->append("Content-Disposition: attachment");
  static const char digits[] = "0123456789ABCDEF";
  std::string piece = "UTF-8''";
  int index = 0;
  auto flush = [&] {
    out->append(";\r\n filename*").append(std::to_string(index++)).append("*=").append(piece);
    piece.clear();
  };
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  for (size_t i = 0; i < name.size();) {
    size_t len = Utf8CharLength(p + i, name.size() - i);
    std::string enc;
    for (size_t k = 0; k < len; ++k) {
      unsigned char c = p[i + k];
      if (isalnum(c) || strchr("!#$&+-.^_`|~", c)) enc.push_back(static_cast<char>(c));
      else enc.push_back('%'), enc.push_back(digits[c >> 4]), enc.push_back(digits[c & 15]);
    }
    if (piece.size() + enc.size() > 56) flush();
    piece += enc;
    i += len;
  }
  if (!piece.empty()) flush();
  out->append(";\r\n filename=\"").append(words).append("\"\r\n");
}

// The last component of a path, after its last '/' or '\'.
std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens an attachment: a regular file that can be read. The path is text of the
// caller's code page, named to the system as the platform does at its border (UTF-8).
// -1 with the reason in *error.
int OpenAttachment(const std::string& path, unsigned codepage, const std::string& shown, std::string* error) {
  auto fail = [&](const char* why) {
    *error = "attachment " + Shortened(shown, 60) + ": " + why;
    return -1;
  };
  int fd = OpenDescriptor(ToSystemText(path.data(), path.size(), codepage).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // (A directory opens here and fails at the check below; on Windows it fails to open.)
  if (fd < 0) return fail(errno == ENOENT ? "not found" : errno == EISDIR ? "is a directory" : strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool dir = S_ISDIR(st.st_mode);
    close(fd);
    return fail(dir ? "is a directory" : "not a regular file");
  }
  return fd;
}

// The attachment is read in chunks of whole Base64 lines (57 bytes each).
constexpr size_t kChunk = 57 * 2048;

bool HasLineEnd(const char* s) { return s && strpbrk(s, "\r\n"); }

}  // namespace

Message::~Message() {
  for (Piece& p : pieces_)
    if (p.fd >= 0) close(p.fd);
}

void Message::AddText(std::string text) { pieces_.push_back(Piece{std::move(text), -1}); }

void Message::AddFile(int fd, std::string shown) { pieces_.push_back(Piece{std::move(shown), fd}); }

long Message::Read(char* buf, size_t cap, std::string* error) {
  size_t done = 0;
  while (done < cap && index_ < pieces_.size()) {
    Piece& p = pieces_[index_];
    const std::string* from = &p.text;
    size_t* offset = &offset_;
    if (p.fd >= 0) {
      if (encodedOffset_ == encoded_.size()) {
        // The next chunk: whole lines of 57 bytes, so that padding only ends the file.
        raw_.resize(kChunk);
        size_t got = 0;
        while (got < kChunk) {
          ssize_t n = read(p.fd, raw_.data() + got, kChunk - got);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) {
            *error = "attachment " + Shortened(p.text, 60) + ": " + strerror(errno);
            return -1;
          }
          if (n == 0) break;
          got += static_cast<size_t>(n);
        }
        encoded_.clear();
        encodedOffset_ = 0;
        if (got == 0) {
          close(p.fd);
          p.fd = -1;
          ++index_;
          offset_ = 0;
          continue;
        }
        AppendBase64Lines(raw_.data(), got, &encoded_);
      }
      from = &encoded_;
      offset = &encodedOffset_;
    }
    size_t n = from->size() - *offset;
    if (n > cap - done) n = cap - done;
    memcpy(buf + done, from->data() + *offset, n);
    done += n;
    *offset += n;
    if (p.fd < 0 && offset_ == p.text.size()) {
      ++index_;
      offset_ = 0;
    }
  }
  return static_cast<long>(done);
}

bool ComposeMail(const YzMail& mail, Message* message, Envelope* envelope, std::string* error) {
  struct Text {
    const char* name;
    const char* value;
  } headerTexts[] = {{"To", mail.to}, {"From", mail.from}, {"Subject", mail.subject}, {"a file name", mail.files}};
  // A line end would start a header of the caller's choosing (header injection).
  for (const Text& t : headerTexts)
    if (HasLineEnd(t.value)) {
      *error = std::string("CR or LF in ") + t.name + ": refused";
      return false;
    }
  auto utf8 = [&](const char* s, std::string* out) {
    return ToUtf8(s ? s : "", s ? strlen(s) : 0, mail.codepage, out);
  };
  std::string to, from, subject, body;
  if (!utf8(mail.to, &to) || !utf8(mail.from, &from) || !utf8(mail.subject, &subject) || !utf8(mail.body, &body)) {
    *error = "code page " + std::to_string(mail.codepage) + " not supported";
    return false;
  }
  Mailbox sender;
  std::vector<Recipient> recipients;
  if (!ParseMailbox(from, "From", &sender, error) || !ParseRecipients(to, &recipients, error)) return false;

  // The attachments: read first, so that nothing is sent when one is missing.
  struct File {
    std::string name, shown;
    int fd;
  };
  std::vector<File> files;
  // Files not handed to the message yet are closed on every path.
  struct Closer {
    std::vector<File>* files;
    ~Closer() {
      for (File& f : *files)
        if (f.fd >= 0) close(f.fd);
    }
  } closer{&files};
  for (const char* s = mail.files ? mail.files : ""; *s;) {
    const char* tab = strchr(s, '\t');
    std::string path(s, tab ? static_cast<size_t>(tab - s) : strlen(s));
    s = tab ? tab + 1 : s + path.size();
    if (path.find_first_not_of(' ') == std::string::npos) continue;
    File f{"", "", -1};
    utf8(path.c_str(), &f.shown);
    f.name = LastComponent(f.shown);
    if (f.name.empty()) {
      *error = "attachment " + Shortened(f.shown, 60) + ": no file name";
      return false;
    }
    f.fd = OpenAttachment(path, mail.codepage, f.shown, error);
    if (f.fd < 0) return false;
    files.push_back(std::move(f));
  }

  envelope->from = sender.address;
  envelope->recipients.clear();
  std::vector<const Mailbox*> toBoxes, ccBoxes;
  for (const Recipient& r : recipients) {
    envelope->recipients.push_back(r.box.address);
    if (r.field == Field::kTo) toBoxes.push_back(&r.box);
    if (r.field == Field::kCc) ccBoxes.push_back(&r.box);
  }

  std::string m;
  m.reserve(body.size() * 2 + 4096);
  // The Message-ID's domain is the sender's, when it is a plain ASCII name.
  std::string domain = DomainOf(sender.address);
  if (domain.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") != std::string::npos)
    domain = "localhost.invalid";
  DateAndId(&m, domain);
  Mailboxes(&m, "From", {&sender});
  if (!toBoxes.empty()) Mailboxes(&m, "To", toBoxes);
  else m.append("To: undisclosed-recipients:;\r\n");
  if (!ccBoxes.empty()) Mailboxes(&m, "Cc", ccBoxes);
  Subject(&m, subject);
  m.append("MIME-Version: 1.0\r\n");
  if (files.empty()) {
    TextPart(&m, body);
    message->AddText(std::move(m));
    return true;
  }
  std::string boundary = "=_yz" + RandomHex(12);
  m.append("Content-Type: multipart/mixed;\r\n boundary=\"").append(boundary).append("\"\r\n\r\n");
  m.append("This is a multi-part message in MIME format.\r\n");
  m.append("\r\n--").append(boundary).append("\r\n");
  TextPart(&m, body);
  for (File& f : files) {
    m.append("\r\n--").append(boundary).append("\r\n");
    NameParameters(&m, ContentTypeOf(f.name), f.name);
    m.append("Content-Transfer-Encoding: base64\r\n\r\n");
    message->AddText(std::move(m));
    m.clear();
    message->AddFile(f.fd, f.shown);
    f.fd = -1;
  }
  m.append("\r\n--").append(boundary).append("--\r\n");
  message->AddText(std::move(m));
  return true;
}

}  // namespace yzsmtp
