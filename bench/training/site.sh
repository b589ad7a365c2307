# write_training_site <folder>: the pages of the profile-guided build's
# training, shared with bench/host_cost.sh: the pages of bench/pages.sh
# (bench/pages/*.asp, the data pages with their database) and, under calls/,
# each engine call program of bench/training/*.vbs made a page.
write_training_site() {
  local training script
  training=$(dirname "${BASH_SOURCE[0]}")
  mkdir -p "$1/calls"
  cp "$training"/../pages/*.asp "$1"
  . "$training/../pages/data_site.sh"
  write_data_site "$1"
  for script in "$training"/*.vbs; do
    { printf '<%%@ language="VBScript" %%><%%\n'; cat "$script"; printf '%%>'; } >"$1/calls/$(basename "$script" .vbs).asp"
  done
}
