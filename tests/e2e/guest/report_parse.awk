# Turns a full drive report into tab-separated facts, one per line:
#   S <kind> <device>                                   a section (identify, smart, logsense, nvme)
#   H <device> <heading>                                an identify or NVMe health group, or a
#                                                       volume heading
#   I <device> <heading> <name> <value>                 an identify or NVMe health item (value
#                                                       may be empty)
#   A <device> <id> <name> <value> <threshold> <worst> <raw>     a S.M.A.R.T. attribute
#   L <device> <page> <param> <name> <value> <raw>      a log parameter (raw bytes joined)
#   X <line number> <text>                              a line outside every known shape
#
# The report: a title line, then per drive the sections "<device> identify:",
# "<device> S.M.A.R.T.:", "<device> Log Sense:" and "<device> NVMe health:", each a table framed
# by lines of dashes. Identify and NVMe health tables carry one-cell heading rows between two separator lines and one- or
# two-cell item rows; the S.M.A.R.T. and Log Sense tables have a header row, then data rows.
BEGIN { OFS = "\t"; kind = ""; dev = "" }

function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }

# cells of "| a | b | c |" into c[1..n]; returns n
function cells(line, c,    inner, n, i, parts) {
  inner = line
  sub(/^\| ?/, "", inner); sub(/ ?\|$/, "", inner)
  n = split(inner, parts, / \| /)
  for (i = 1; i <= n; i++) c[i] = trim(parts[i])
  return n
}

{ sub(/\r$/, "") }

/ identify:$/ { dev = substr($0, 1, length($0) - 10); kind = "identify"; start(); next }
/ S\.M\.A\.R\.T\.:$/ { dev = substr($0, 1, length($0) - 12); kind = "smart"; start(); next }
/ Log Sense:$/ { dev = substr($0, 1, length($0) - 11); kind = "logsense"; start(); next }
/ NVMe health:$/ { dev = substr($0, 1, length($0) - 13); kind = "nvme"; start(); next }

function start() {
  print "S", kind, dev
  mode = ""; last = ""; prev_sep = 0; heading = ""; header_seen = 0
  lp_page = ""; lp_param = ""; lp_name = ""; lp_value = ""; lp_raw = ""
}

function flush_log() {
  if (lp_page != "") print "L", dev, lp_page, lp_param, lp_name, lp_value, lp_raw
  lp_page = ""; lp_raw = ""
}

/^-+$/ {
  if (kind == "identify" || kind == "nvme") {
    # two separators in a row, or a separator after items: a heading follows
    if (prev_sep || last != "heading") mode = "heading"; else mode = "items"
  }
  if (kind == "logsense") flush_log()
  prev_sep = 1
  next
}

/^\|.*\|$/ && kind != "" {
  n = cells($0, c)
  prev_sep = 0
  if (kind == "identify" || kind == "nvme") {
    if (mode == "heading" && n == 1) { heading = c[1]; print "H", dev, heading; last = "heading" }
    else { print "I", dev, heading, c[1], (n > 1 ? c[2] : ""); last = "item" }
  } else if (kind == "smart") {
    if (c[1] == "ID#") next
    print "A", dev, c[1], c[2], c[3], c[4], c[5], c[6]
  } else if (kind == "logsense") {
    if (c[1] == "Page#") next
    if (c[1] == "" && c[2] == "" && lp_page != "") { lp_raw = lp_raw " " c[5]; next }
    flush_log()
    lp_page = c[1]; lp_param = c[2]; lp_name = c[3]; lp_value = c[4]; lp_raw = c[5]
  }
  next
}

/^$/ { if (kind == "logsense") flush_log(); next }

NR == 1 { next }   # the title line

{ print "X", NR, $0 }

END { if (kind == "logsense") flush_log() }
