# Sourced by the mail benchmarks, for a private POP3 server in DIR:
#   dovecot_mailbox DIR COUNT PYTHON   the user bench (password benchpw) with COUNT
#                                      messages of 2 KB to 100 KB, the same each time
#   dovecot_conf DIR PORT              DIR/dovecot.conf, serving DIR/passwd's users and
#                                      DIR/home/USER/Maildir on 127.0.0.1:PORT (given to
#                                      an unprivileged user when run as root)
dovecot_mailbox() {
  local dc=$1 count=$2 py=$3
  mkdir -p "$dc"/{base,state} "$dc"/home/bench/Maildir/{new,cur,tmp}
  "$py" - "$dc/home/bench/Maildir/new" "$count" <<'PY'
import random, sys
rng = random.Random(3)
for i in range(int(sys.argv[2])):
    body = "".join("line %d %s\r\n" % (k, "x" * 60) for k in range(rng.randint(30, 1500)))
    open("%s/%04d.bench" % (sys.argv[1], i), "w").write("From: a@example.test\r\nSubject: m%d\r\n\r\n%s" % (i, body))
PY
  printf 'bench:{PLAIN}benchpw::::::\n' > "$dc/passwd"
}

dovecot_conf() {
  local dc=$1 port=$2 uid extra=""
  uid=$(id -u)
  if [ "$uid" = 0 ]; then
    uid=65534
    chown -R 65534:65534 "$dc/home"
  else
    extra="default_internal_user = $(id -un)
default_login_user = $(id -un)"
  fi
  cat > "$dc/dovecot.conf" <<CONF
base_dir = $dc/base
state_dir = $dc/state
log_path = $dc/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dc/passwd
}
userdb {
  driver = static
  args = uid=$uid gid=$uid home=$dc/home/%u
}
mail_location = maildir:~/Maildir
first_valid_uid = 1
$extra
service pop3-login {
  chroot =
  inet_listener pop3 {
    port = $port
  }
}
service anvil {
  chroot =
}
CONF
}
