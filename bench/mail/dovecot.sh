# Sourced by the mail benchmarks: dovecot_conf DIR PORT writes DIR/dovecot.conf, a
# private POP3 server on 127.0.0.1:PORT whose users are in DIR/passwd and whose mail is
# under DIR/home/USER/Maildir (given to an unprivileged user when run as root).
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
