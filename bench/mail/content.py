"""The mail every tool of run.py sends: a 2 KB Japanese text (JIS X 0208 only, so
ISO-2022-JP 7bit), a Japanese subject and names, optionally one attachment."""
import email.headerregistry
import email.message
import os

SUBJECT = "月次報告のお知らせ"
FROM_NAME, FROM = "報告係", "report@example.jp"
TO_NAME, TO = "山田 太郎", "taro@example.jp"
_LINE = "本日の作業報告です。表計算の集計は完了しました。Report line for the day.\n"
BODY = (_LINE * 40)[:900]  # about 2 KB in ISO-2022-JP


def message(attachment=None):
    m = email.message.EmailMessage()
    m["From"] = email.headerregistry.Address(FROM_NAME, addr_spec=FROM)
    m["To"] = email.headerregistry.Address(TO_NAME, addr_spec=TO)
    m["Subject"] = SUBJECT
    m.set_content(BODY, charset="iso-2022-jp", cte="7bit")
    if attachment:
        with open(attachment, "rb") as f:
            m.add_attachment(f.read(), maintype="application", subtype="octet-stream",
                             filename=os.path.basename(attachment))
    return m
