# help2man fills the lines of an "Examples:" block into paragraphs; keep one command a line.
/^\.SH EXAMPLES$/,/^\.SH /{
  /^\.[IPT]P$/d
  /^\.SH EXAMPLES$/a .nf
  /^\.SH /{
    /^\.SH EXAMPLES$/!i .fi
  }
}
