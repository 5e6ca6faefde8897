# Writes the generic speech-dispatcher configuration `out` from `template` with `program`
# (clipsay's full path) in its command line. The module runs the line with bash -c once its
# own parser has read the quoted setting: the path is quoted for bash (any blank, quote or $
# stays itself), then escaped for the parser (which takes \x as x in a quoted value).
function(clipvoice_speechd_conf template out program)
  string(REPLACE "'" "'\\''" quoted "${program}")
  set(quoted "'${quoted}'")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "'" "\\'" quoted "${quoted}")
  set(CLIPSAY_PROGRAM "${quoted}")
  configure_file("${template}" "${out}" @ONLY)
endfunction()
