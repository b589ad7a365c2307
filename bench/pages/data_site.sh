# write_data_site <folder>: the data pages (data.asp, dataconv.asp that
# converts each cell as pages write it, datasess.asp with sessions) and their
# database, shared by bench/pages.sh, bench/host_cost.sh and the training of
# the profile-guided build so that all run the same pages.
# A page names the database by its full path (@SHOP_DB@ in bench/pages/).
write_data_site() {
  local pages page
  pages=$(dirname "${BASH_SOURCE[0]}")
  python3 "$pages/shop_db.py" "$1/shop.db"
  for page in data dataconv datasess; do
    sed "s|@SHOP_DB@|$1/shop.db|" "$pages/$page.asp" >"$1/$page.asp"
  done
}
