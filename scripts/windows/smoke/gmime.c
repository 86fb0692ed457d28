/* GMime: parses a small Japanese message; its subject (ISO-2022-JP, encoded word) and
 * body (Shift_JIS, Base64) come out as UTF-8 through GLib's g_iconv. */
#include <gmime/gmime.h>
#include <stdio.h>
#include <string.h>

/* Parses this fixed message from memory and compares the decoded subject and body with the UTF-8
   arrays below. The bytes go through a memory stream and a parser into a message object, from
   which both texts are taken. The first mismatch prints a FAIL line and ends the program with 1. */
static const char message[] =
    "From: a@example.com\r\n"
    "To: b@example.com\r\n"
    "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=Shift_JIS\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "k/qWe4zqgsyDgYFbg4s=\r\n";
/* "テスト" and "日本語のメール" in UTF-8. */
static const char subject[] = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88";
/* The CR LF after the Base64 line is not part of the decoded text, so no line end is expected
   here. */
static const char body[] =
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\xa1\xe3\x83\xbc\xe3\x83\xab";

int main(void) {
  g_mime_init();
  /* The size leaves out the literal's terminating zero, which is not part of the mail. */
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message, sizeof message - 1);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, NULL);
  if (!msg) return printf("FAIL gmime: the message did not parse\n"), 1;
  const char* subj = g_mime_message_get_subject(msg);
  if (!subj || strcmp(subj, subject) != 0)
    return printf("FAIL gmime: subject %s\n", subj ? subj : "(none)"), 1;
  /* The part, like the subject, still belongs to msg and is not released here; the text taken from
     it below is a new string that needs g_free. */
  GMimeObject* part = g_mime_message_get_mime_part(msg);
  if (!GMIME_IS_TEXT_PART(part)) return printf("FAIL gmime: no text part\n"), 1;
  char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
  if (!text || strcmp(text, body) != 0)
    return printf("FAIL gmime: body %s\n", text ? text : "(none)"), 1;
  printf("ok gmime: %u.%u.%u, ISO-2022-JP subject and Shift_JIS Base64 body decoded\n",
         gmime_major_version, gmime_minor_version, gmime_micro_version);
  g_free(text);
  g_object_unref(msg);
  g_object_unref(parser);
  g_object_unref(stream);
  g_mime_shutdown();
  return 0;
}
