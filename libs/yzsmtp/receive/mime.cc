// YzMIME: a mail file decoded into header lines, its body text and its attached files.
// GMime gives the structure and the transfer decoding; the texts are decoded here
// (charset.h, header_text.h) so that Japanese charsets keep every character.
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/yzsmtp/receive/attach_name.h"
#include "libs/yzsmtp/common/base64_stream.h"
#include "libs/yzsmtp/receive/decode_charset.h"
#include "libs/yzsmtp/receive/gmime_init.h"
#include "libs/yzsmtp/receive/header_text.h"
#include "libs/yzsmtp/receive/html_text.h"
#include "libs/yzsmtp/receive/mail_list.h"
#include "libs/yzsmtp/receive/simple_multipart.h"
#include "libs/yzsmtp/common/new_file.h"
#include "libs/yzsmtp/yzsmtp.h"
#include "platform/border.h"
#include "platform/directory.h"
#include "platform/path_names.h"
#include "platform/posixfile.h"
#include "platform/system_libraries.h"

namespace {

constexpr size_t kMaxHeaderBlock = 16u << 20;  // bytes of a header read
constexpr size_t kMaxHeaderValue = 64u << 10;  // bytes of one decoded header string
constexpr int kMaxDepth = 64;                  // nesting of multiparts walked
constexpr size_t kMaxRawField = 1u << 20;      // bytes of a part's field read again
constexpr size_t kWholeMail = 1u << 20;        // a mail up to this size is read once, whole

enum class Mode { kGet, kQuick1, kQuick2 };

template <class T>
struct GRef {
  T* p = nullptr;
  explicit GRef(T* q) : p(q) {}
  ~GRef() {
    if (p) g_object_unref(p);
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
};

// The mail's bytes as GMime parses them: the file (fd), or all of it in memory.
struct MailBytes {
  int fd = -1;
  const std::string* whole = nullptr;
  ptrdiff_t ReadAt(char* buf, size_t n, int64_t at) const {
    if (!whole) return ReadFileAt(fd, buf, n, at);
    if (at < 0 || static_cast<uint64_t>(at) >= whole->size()) return 0;
    n = std::min(n, whole->size() - static_cast<size_t>(at));
    memcpy(buf, whole->data() + at, n);
    return static_cast<ptrdiff_t>(n);
  }
  bool known() const { return whole || fd >= 0; }
};

// The raw value of a field of a part. GMime keeps it as a C string, cut at a NUL of the
// mail: the field is read again from the mail at GMime's offset (a position in the
// file, substreams included), so that nothing of it is lost; GMime's value when that
// cannot be done.
std::string RawHeader(GMimeObject* o, const char* name, const MailBytes& mail) {
  GMimeHeaderList* list = g_mime_object_get_header_list(o);
  GMimeHeader* h = list ? g_mime_header_list_get_header(list, name) : nullptr;
  const char* raw = h ? g_mime_header_get_raw_value(h) : nullptr;
  if (!raw) return "";
  const gint64 offset = g_mime_header_get_offset(h);
  if (mail.known() && offset >= 0) {
    std::string text;
    char buf[4096];
    // Up to the line that does not continue the field, at most kMaxRawField bytes.
    for (int64_t at = static_cast<int64_t>(offset); text.size() < kMaxRawField;) {
      ptrdiff_t n = mail.ReadAt(buf, std::min(sizeof buf, kMaxRawField - text.size()), at);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      at += n;
      size_t nl = text.find('\n');
      while (nl != std::string::npos && nl + 1 < text.size() && (text[nl + 1] == ' ' || text[nl + 1] == '\t'))
        nl = text.find('\n', nl + 1);
      if (nl != std::string::npos && nl + 1 < text.size()) break;
    }
    std::vector<HeaderField> fields = ParseHeaderBlock(text.data(), text.size());
    if (!fields.empty() && strcasecmp(fields[0].name.c_str(), name) == 0 && fields[0].raw.size() > strlen(raw))
      return fields[0].raw;
  }
  return raw;
}

struct Leaf {
  GMimeObject* object;
  bool message;  // message/rfc822: saved as the whole message
  std::string type, subtype, charset, filename;
  bool attachment;  // Content-Disposition: attachment
  // The content when it is not a part of GMime's: a stream and its transfer encoding
  // (a mail of one part), or text (the preamble of a multipart without parts).
  GMimeStream* stream = nullptr;
  GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
  const char* text = nullptr;
  // Or Base64 content in memory (a mail of one part read whole, or a part of a simple
  // multipart): decoded here, no GMime; or content in memory without an encoding.
  const char* base64 = nullptr;
  size_t base64Size = 0;
  const char* bytes = nullptr;
  size_t bytesSize = 0;
};

// The decoded bytes of Base64 content in memory, by the same decoder as WriteBase64.
std::string DecodeBase64(const Leaf& leaf) {
  Base64Stream decoder;
  std::string out;
  out.reserve(leaf.base64Size / 4 * 3 + 3);
  decoder.Feed(leaf.base64, leaf.base64Size, &out);
  decoder.Finish(&out);
  return out;
}

// The content of a leaf held in memory (leaf.base64 or leaf.bytes), decoded; decoded
// Base64 is kept in *decoded.
std::string_view MemoryContent(const Leaf& leaf, std::string* decoded) {
  if (!leaf.base64) return {leaf.bytes, leaf.bytesSize};
  *decoded = DecodeBase64(leaf);
  return *decoded;
}

// The main value of a Content-Type ("type/subtype"), lower case; text/plain when it is
// missing or malformed.
void MediaType(const std::string& raw, std::string* type, std::string* subtype) {
  std::string v;
  for (char c : raw) {
    if (c == ';') break;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') v.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  size_t slash = v.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == v.size()) {
    *type = "text";
    *subtype = "plain";
    return;
  }
  *type = v.substr(0, slash);
  *subtype = v.substr(slash + 1);
}

class Walker {
 public:
  explicit Walker(uint32_t codepage) : codepage_(codepage) {}
  // The mail GMime parses: the fields of parts are read again from it (RawHeader).
  void ReadFieldsFrom(const MailBytes& mail) { mail_ = mail; }

  void Walk(GMimeObject* o, int depth) {
    if (!o || depth > kMaxDepth) return;
    if (GMIME_IS_MULTIPART(o)) {
      GMimeMultipart* m = GMIME_MULTIPART(o);
      int n = g_mime_multipart_get_count(m);
      for (int i = 0; i < n; ++i) Walk(g_mime_multipart_get_part(m, i), depth + 1);
      const char* prologue = g_mime_multipart_get_prologue(m);
      if (n == 0 && prologue && preamble_ < 0) {  // no boundary found: its text is all there is
        Leaf leaf{o, false, "text", "plain", "", "", false};
        leaf.text = prologue;
        preamble_ = static_cast<int>(texts_.size());
        texts_.push_back(leaf);
      }
      return;
    }
    Leaf leaf{o, GMIME_IS_MESSAGE_PART(o) != 0, "", "", "", "", false};
    if (!leaf.message && !GMIME_IS_PART(o)) return;
    const std::string type = RawHeader(o, "Content-Type", mail_);
    if (!type.empty()) {
      MediaType(type, &leaf.type, &leaf.subtype);
    } else if (GMimeContentType* ct = g_mime_object_get_content_type(o)) {  // the default of its multipart
      const char* t = g_mime_content_type_get_media_type(ct);
      const char* st = g_mime_content_type_get_media_subtype(ct);
      leaf.type = t ? t : "text";
      leaf.subtype = st ? st : "plain";
    }
    Describe(type, RawHeader(o, "Content-Disposition", mail_), &leaf);
    Add(leaf);
  }

  // The charset, file name and disposition of a leaf from its raw fields.
  void Describe(const std::string& type, const std::string& disposition, Leaf* leaf) const {
    std::string charset, name;
    if (HeaderParameter(type, "charset", 932, &charset)) leaf->charset = charset;
    std::string d;
    for (char c : disposition) {
      if (c == ';') break;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') d.push_back(c);
    }
    leaf->attachment = strcasecmp(d.c_str(), "attachment") == 0;
    if (HeaderParameter(disposition, "filename", codepage_, &name) || HeaderParameter(type, "name", codepage_, &name))
      leaf->filename = name;
  }

  void Add(const Leaf& leaf) {
    const bool text = !leaf.message && leaf.type == "text" && leaf.filename.empty() && !leaf.attachment;
    if (text && leaf.subtype == "plain") {
      if (plain_ < 0) plain_ = static_cast<int>(texts_.size());
      texts_.push_back(leaf);
    } else if (text && leaf.subtype == "html") {
      if (html_ < 0) html_ = static_cast<int>(texts_.size());
      texts_.push_back(leaf);
    } else if (!text) {
      files_.push_back(leaf);
    }
  }

  const Leaf* body() const {
    if (plain_ >= 0) return &texts_[static_cast<size_t>(plain_)];
    if (html_ >= 0) return &texts_[static_cast<size_t>(html_)];
    if (preamble_ >= 0) return &texts_[static_cast<size_t>(preamble_)];
    return nullptr;
  }
  const std::vector<Leaf>& files() const { return files_; }

 private:
  uint32_t codepage_;
  MailBytes mail_;
  std::vector<Leaf> texts_, files_;
  int plain_ = -1, html_ = -1, preamble_ = -1;
};

// The transfer-decoded content of a part (or the whole message of a message part) into
// stream; false on a write failure.
// Base64 content decoded by Base64Stream, which keeps a short last group.
bool WriteBase64(GMimeStream* encoded, GMimeStream* stream) {
  g_mime_stream_reset(encoded);
  Base64Stream decoder;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = g_mime_stream_read(encoded, buf, sizeof buf);
    if (n <= 0) break;
    out.clear();
    decoder.Feed(buf, static_cast<size_t>(n), &out);
    if (!out.empty() && g_mime_stream_write(stream, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return false;
  }
  out.clear();
  decoder.Finish(&out);
  return out.empty() || g_mime_stream_write(stream, out.data(), out.size()) == static_cast<ssize_t>(out.size());
}

bool WriteContent(const Leaf& leaf, GMimeStream* stream) {
  if (leaf.text) {
    size_t n = strlen(leaf.text);
    if (g_mime_stream_write(stream, leaf.text, n) != static_cast<ssize_t>(n)) return false;
  } else if (leaf.stream && leaf.encoding == GMIME_CONTENT_ENCODING_BASE64) {
    if (!WriteBase64(leaf.stream, stream)) return false;
  } else if (leaf.stream) {
    g_mime_stream_reset(leaf.stream);
    GRef<GMimeDataWrapper> w(g_mime_data_wrapper_new_with_stream(leaf.stream, leaf.encoding));
    if (g_mime_data_wrapper_write_to_stream(w.p, stream) < 0) return false;
  } else if (leaf.message) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf.object));
    if (inner && g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, stream) < 0) return false;
  } else {
    GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(leaf.object));
    GMimeStream* encoded = w ? g_mime_data_wrapper_get_stream(w) : nullptr;
    if (encoded && g_mime_data_wrapper_get_encoding(w) == GMIME_CONTENT_ENCODING_BASE64) {
      if (!WriteBase64(encoded, stream)) return false;
    } else if (w && g_mime_data_wrapper_write_to_stream(w, stream) < 0) {
      return false;
    }
  }
  return g_mime_stream_flush(stream) == 0;
}

std::string BodyText(const Leaf& leaf, uint32_t codepage) {
  std::string text;
  if (leaf.base64 || leaf.bytes) {
    std::string decoded;
    const std::string_view content = MemoryContent(leaf, &decoded);
    text = DecodeCharset(content.data(), content.size(), leaf.charset, codepage);
  } else {
    GRef<GMimeStream> mem(g_mime_stream_mem_new());
    WriteContent(leaf, mem.p);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
    text = DecodeCharset(reinterpret_cast<const char*>(bytes->data), bytes->len, leaf.charset, codepage);
  }
  if (strcasecmp(leaf.subtype.c_str(), "html") == 0) text = HtmlToText(text);
  ReplaceControls(&text, codepage, false);  // a NUL would end the string: the rest kept
  return text;
}

// Saves one attached file into dir; its final name (in codepage), or "" on failure.
// On disk the name is UTF-8, as Linux names files.
std::string SaveFile(const Leaf& leaf, const Directory& dir, int index, uint32_t codepage) {
  std::string name = leaf.filename;
  if (name.empty() && leaf.message) name = "message" + std::to_string(index) + ".eml";
  name = SafeAttachmentName(name, codepage, index);
  name = ToSystemText(name.data(), name.size(), codepage);
  NewFileIn file(dir, NewFileIn::kUnnamed);
  if (!file.ok()) return "";
  if (leaf.base64 || leaf.bytes) {
    std::string decoded;
    const std::string_view content = MemoryContent(leaf, &decoded);
    if (!file.Write(content.data(), content.size())) return "";
    std::string saved = file.Commit(name);
    return saved.empty() ? saved : FromSystemText(saved.data(), saved.size(), codepage);
  }
  // A pipe stream writes as a file stream does, but its flush does not sync the file:
  // the temporary name, linked only when complete, keeps the file whole without it.
  GRef<GMimeStream> out(g_mime_stream_pipe_new(file.fd()));
  g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(out.p), FALSE);
  if (!WriteContent(leaf, out.p)) return "";
  std::string saved = file.Commit(name);
  return saved.empty() ? saved : FromSystemText(saved.data(), saved.size(), codepage);
}

// Reads the mail at path: all of it into *whole when it is a regular file of at most
// kWholeMail bytes (*inMemory true), else its header block into *block. False when it
// cannot be opened or is not a regular file.
bool ReadMailStart(const char* path, std::string* whole, std::string* block, bool* inMemory) {
  *inMemory = false;
  int fd = OpenDescriptor(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool good = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // (A size of 0 may be a file whose size the system does not know: read as it comes.)
  if (good && st.st_size > 0 && st.st_size <= static_cast<off_t>(kWholeMail)) {
    whole->resize(static_cast<size_t>(st.st_size));  // the mail as it was when opened
    size_t got = 0;
    while (got < whole->size()) {
      ptrdiff_t n = read(fd, whole->data() + got, static_cast<unsigned>(whole->size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    whole->resize(got);
    close(fd);
    *inMemory = true;
    return true;
  }
  good = good && ReadHeaderBlock(fd, kMaxHeaderBlock, block);
  close(fd);
  return good;
}

int32_t Decode(Mode mode, const char* path, const char* dir, YzMailList* list, char* message,
               uint32_t codepage) {
  // Paths are in the ANSI code page, as every path the component hands to the system.
  const std::string systemPath = ToSystemText(path);
  path = systemPath.c_str();
  // A small mail is read once, whole: its header, GMime's parse and the fields read
  // again come from memory. A larger one is read from the file as each needs it.
  std::string whole, block;
  bool inMemory;
  if (!ReadMailStart(path, &whole, &block, &inMemory)) {
    SetMailMessage(message, "cannot open mail file");
    return 0;
  }
  const std::string& head = inMemory ? whole : block;
  size_t headerEnd = 0, headerStart = 0;
  std::vector<HeaderField> fields = ParseHeaderBlock(head.data(), head.size(), &headerEnd, &headerStart);
  block.clear();
  block.shrink_to_fit();
  std::string type, disposition, encoding;
  for (const HeaderField& f : fields) {
    if (type.empty() && strcasecmp(f.name.c_str(), "Content-Type") == 0) type = f.raw;
    else if (disposition.empty() && strcasecmp(f.name.c_str(), "Content-Disposition") == 0) disposition = f.raw;
    else if (encoding.empty() && strcasecmp(f.name.c_str(), "Content-Transfer-Encoding") == 0) encoding = f.raw;
  }
  std::string mainType, subType;
  MediaType(type, &mainType, &subType);

  GMimeMessage* parsed = nullptr;
  GMimeStream* stream = nullptr;
  GMimeStream* content = nullptr;
  Walker walker(codepage);
  std::string e;  // the transfer encoding, without white space
  for (char c : encoding)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') e.push_back(c);
  std::vector<SimplePart> simple;
  if (mode != Mode::kQuick1 && inMemory && mainType == "multipart" &&
      SplitSimpleMultipart(whole.data(), whole.size(), fields, headerStart, headerEnd, &simple)) {
    // A plainly well-formed multipart in memory: its parts as GMime would give them.
    for (const SimplePart& part : simple) {
      Leaf leaf{nullptr, false, "text", "plain", "", "", false};
      if (!part.type.empty()) MediaType(part.type, &leaf.type, &leaf.subtype);
      (part.base64 ? leaf.base64 : leaf.bytes) = part.content;
      (part.base64 ? leaf.base64Size : leaf.bytesSize) = part.size;
      walker.Describe(part.type, part.disposition, &leaf);
      walker.Add(leaf);
    }
  } else if (mode != Mode::kQuick1 && inMemory && mainType != "multipart" && strcasecmp(e.c_str(), "base64") == 0) {
    // One part in Base64, all in memory: what GMime would give, without GMime.
    Leaf leaf{nullptr, false, mainType, subType, "", "", false};
    leaf.base64 = whole.data() + std::min(headerEnd, whole.size());
    leaf.base64Size = whole.size() - std::min(headerEnd, whole.size());
    walker.Describe(type, disposition, &leaf);
    walker.Add(leaf);
  } else if (mode != Mode::kQuick1) {
    if (!InitGMime()) {
      SetMailMessage(message, std::string("mail decoding library (") + kGMimeLibrary + ") cannot be loaded");
      return 0;
    }
    stream = inMemory ? g_mime_stream_mem_new_with_buffer(whole.data(), whole.size())
                      : g_mime_stream_fs_open(path, O_RDONLY | O_BINARY, 0, nullptr);
    if (!stream) {
      SetMailMessage(message, "cannot open mail file");
      return 0;
    }
    if (mainType == "multipart") {
      // Folded lines before the first field would end GMime's header at once: skipped.
      GRef<GMimeStream> from(headerStart ? g_mime_stream_substream(stream, static_cast<gint64>(headerStart), -1)
                                         : (g_object_ref(stream), stream));
      GRef<GMimeParser> parser(g_mime_parser_new_with_stream(from.p));
      MailBytes bytes;
      if (inMemory) bytes.whole = &whole;
      else bytes.fd = GMIME_STREAM_FS(stream)->fd;
      walker.ReadFieldsFrom(bytes);
      parsed = g_mime_parser_construct_message(parser.p, nullptr);
      GMimeObject* top = parsed ? g_mime_message_get_mime_part(parsed) : nullptr;
      if (top && !(GMIME_IS_MULTIPART(top) && g_mime_multipart_get_count(GMIME_MULTIPART(top)) == 0))
        walker.Walk(top, 0);
      else
        content = g_mime_stream_substream(stream, static_cast<gint64>(headerEnd), -1);
    } else {
      content = g_mime_stream_substream(stream, static_cast<gint64>(headerEnd), -1);
    }
    if (content) {
      // One part, or a multipart without parts: the content is what follows the header.
      const bool multipart = mainType == "multipart";
      Leaf leaf{nullptr, false, multipart ? "text" : mainType, multipart ? "plain" : subType, "", "", false};
      leaf.stream = content;
      leaf.encoding = g_mime_content_encoding_from_string(e.c_str());
      walker.Describe(type, disposition, &leaf);
      if (multipart) leaf.filename.clear(), leaf.attachment = false;
      walker.Add(leaf);
    }
  }
  GRef<GMimeStream> streamOwner(stream), contentOwner(content);
  GRef<GMimeMessage> owner(parsed);

  // The header lines come first, then the body, then the files: header fields beyond
  // what the record holds (more than 254 with files) are left out, and the files that do
  // not fit are neither saved nor listed but counted in a last string "more: K".
  const bool saveFiles = mode == Mode::kGet && !walker.files().empty();
  const size_t files = saveFiles ? walker.files().size() : 0;
  const int bodySlot = mode == Mode::kQuick1 ? 0 : 1;
  const int headerSlots = YZ_MAIL_LIST_MAX - bodySlot - (files ? 1 : 0);
  const size_t room = static_cast<size_t>(YZ_MAIL_LIST_MAX - bodySlot) -
                      std::min(fields.size(), static_cast<size_t>(headerSlots));
  const size_t fileSlots = files <= room ? files : room - 1;
  std::optional<Directory> directory;
  if (saveFiles) {
    if (dir && *dir) directory.emplace(ToSystemText(dir).c_str());
    if (!directory || !directory->ok()) {
      SetMailMessage(message, std::string("cannot write into ") + (dir ? dir : ""));
      return -1;
    }
  }

  for (const HeaderField& f : fields) {
    if (list->count >= headerSlots) break;
    AddMailString(list, f.name + ": " + DecodeHeaderValue(f.raw, codepage, kMaxHeaderValue));
  }
  if (bodySlot) {
    const Leaf* body = walker.body();
    AddMailString(list, "body:" + (body ? BodyText(*body, codepage) : std::string()));
  }
  for (size_t i = 0; i < fileSlots; ++i) {
    std::string name = SaveFile(walker.files()[i], *directory, static_cast<int>(i) + 1, codepage);
    if (name.empty()) {
      SetMailMessage(message, std::string("cannot write into ") + dir);
      return -1;
    }
    AddMailString(list, "file:" + JoinPath(dir, name));
  }
  if (fileSlots < files) AddMailString(list, "more: " + std::to_string(files - fileSlots));
  return list->count > 0 ? list->count : 1;
}

}  // namespace

extern "C" int32_t YzMIME(const char* mode, const char* path, const char* dir, YzMailList* list,
                          char* message, uint32_t codepage) {
  if (message) message[0] = 0;
  Mode m;
  if (mode && strcasecmp(mode, "get") == 0) m = Mode::kGet;
  else if (mode && strcasecmp(mode, "quick1") == 0) m = Mode::kQuick1;
  else if (mode && strcasecmp(mode, "quick2") == 0) m = Mode::kQuick2;
  else {
    SetMailMessage(message, "unknown mode");
    return 0;
  }
  if (!list || !path) {
    SetMailMessage(message, "cannot open mail file");
    return 0;
  }
  try {
    return Decode(m, path, dir ? dir : "", list, message, codepage);
  } catch (...) {  // no exception leaves the library
    SetMailMessage(message, "out of memory");
    return -1;
  }
}
