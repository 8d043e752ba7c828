// Why each reader of the page's list needs its target, shown as it is chosen.

// Why the chosen reader needs its target, and what a lower one costs, one
// for each choice of page.html's list, in its order: the default, the
// readers of doc/readers.tsv in its order (the test ReaderTableAgrees
// holds the list to it), and a target of the user's own.
export const reasons = [
	"22 opens the pages in every reader of the list but those of the DjVu 2 family. If your reader still " +
	"refuses the files after they are lowered, choose it above.",
	"A DjVu 2 reader refuses pages of version 22 and above: 21 opens them. Pages lose their rotation, in " +
	"every reader, and a DjVu 2 reader reads single pages only: save each page of a bundle as a file of its " +
	"own first (djvused's save-page-with), then lower those.",
	"These programs refuse pages of version 25 and above: 22, the default, opens them (up to 24 does too).",
	"This plug-in reads pages of version 25, the version it saves them in; which version it refuses is not " +
	"known. 22, the default, opens them (up to 25 does too).",
	"Which version this plug-in refuses is not known, likely 25, as DjVu Solo: 22, the default, opens the " +
	"pages.",
	"These releases refuse pages of version 26 or 27 and above, by the release: 22, the default, opens them " +
	"(up to 25 does too).",
	"These readers open every version written so far (they refuse 50 and above): there is nothing to lower, " +
	"and 49 leaves every page as it is.",
	"A target of your own, 19 or more. Below 22 pages lose their rotation, in every reader.",
];
