# bash completion of pictavo: its commands, each command's options, the formats of --format and the
# values of the other options that take a word.
_pictavo() {
  local current previous command
  current=${COMP_WORDS[COMP_CWORD]}
  previous=${COMP_WORDS[COMP_CWORD - 1]}
  command=${COMP_WORDS[1]}
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "play info convert register unregister help --help --version" -- "$current"))
    return
  fi
  case $previous in
    --format) COMPREPLY=($(compgen -W "gif jpeg bmp png ota wbmp" -- "$current")); return ;;
    --mirror) COMPREPLY=($(compgen -W "h v hv" -- "$current")); return ;;
    --background) COMPREPLY=($(compgen -W "white black silver gray grey maroon red purple fuchsia magenta green lime olive yellow navy blue teal aqua cyan" -- "$current")); return ;;
    --out | --out-dir) COMPREPLY=($(compgen -d -- "$current")); return ;;
    --size | --tile | --resize | --scale | --frame | --quality | --loop | -j | --jobs) return ;;
  esac
  local options
  case $command in
    play) options="--size --stretch --loop --once --fast --window --terminal --out --help --version" ;;
    info) options="--json --help --version" ;;
    convert) options="--format --frame --quality --loop --no-dither --background --scale --resize --mirror --tile --out-dir -j --jobs --help --version" ;;
    help) COMPREPLY=($(compgen -W "play info convert register unregister" -- "$current")); return ;;
    *) options="--help --version" ;;
  esac
  if [[ $current == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$current"))
  else
    COMPREPLY=($(compgen -f -- "$current"))
  fi
}
complete -o filenames -F _pictavo pictavo
