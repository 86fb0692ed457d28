// A library that loads but lacks the mail library's functions.
extern "C" int YztextNoMail() { return 0; }
