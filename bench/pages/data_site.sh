# write_data_site <folder>: the data page and its database, shared by
# bench/pages.sh and bench/host_cost.sh so that both measure the same page.
# The page names the database by its full path (@SHOP_DB@ in bench/pages/data.asp).
write_data_site() {
  local pages
  pages=$(dirname "${BASH_SOURCE[0]}")
  python3 "$pages/shop_db.py" "$1/shop.db"
  sed "s|@SHOP_DB@|$1/shop.db|" "$pages/data.asp" >"$1/data.asp"
}
