#!/usr/bin/env bash
# The start-up, SendMailEx, detection (uchardet), ReadMail, socket and RcvMail rows of
# bench/run.sh alone (the same table, the same rows):
#
#   bench/startup-mail-net.sh BUILD [BASELINE_BUILD]
#
# ROWS, when set, chooses among every row of bench/run.sh instead.
ROWS=${ROWS:-"version sendmhelp sendmailex detectF detectK detectE readmail socket rcvmail"} \
  exec "$(dirname "$0")/run.sh" "$@"
