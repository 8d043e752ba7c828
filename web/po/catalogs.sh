#!/bin/sh
# The page's catalogs as one text, which catalogs.js reads: the template's
# messages, then each language's translations of them in the template's
# order, as msgexec gives them (the PO header first, every plural form in
# turn); sections apart by a group separator (\035), strings by a null.
# A message of the template is its English text, with a unit separator
# (\001) and its English plural when it has plural forms.
#
# usage: sh web/po/catalogs.sh OUTPUT TEMPLATE [CATALOG.po...]
set -eu
out=$1 template=$2
shift 2
merged=$(mktemp)
trap 'rm -f "$merged"' EXIT
{
	msgexec -i "$template" sh -c '[ -n "$MSGEXEC_MSGID" ] && [ "${MSGEXEC_PLURAL_FORM:-0}" = 0 ] || exit 0
		printf "%s" "$MSGEXEC_MSGID"
		[ -z "${MSGEXEC_MSGID_PLURAL+plural}" ] || printf "\001%s" "$MSGEXEC_MSGID_PLURAL"
		printf "\000"'
	for catalog; do
		printf '\035'
		# A catalog brought to the template (a message it lacks is empty,
		# one the template lacks is left out), its unsure translations
		# emptied: the page shows English for those.
		msgmerge --quiet --no-fuzzy-matching --no-wrap -o - "$catalog" "$template" |
			msgattrib --clear-fuzzy --empty --no-obsolete --no-wrap -o "$merged"
		msgexec -i "$merged" 0
	done
} > "$out"
