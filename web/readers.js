// The readers of the page's list, their targets, and why each reader needs its target, in the chosen language.
import {_} from "./i18n.js";

// The page's list of readers: the default, the readers of doc/readers.tsv
// in its order, each with its target (the test ReaderTableAgrees holds the
// list to it, one reader a line), and a target of the user's own. Names of
// programs stay as they are in every language.
export const readers = () => [
	["22", _("Most old readers (22, the default)")],
	["21", _("A DjVu 2 reader: the DjVu plug-in or viewer 2.x")],
	["22", _("DjVu Solo (3.1 too), DjVu Editor, the DjVu ActiveX control for Microsoft Office, the Any2DjVu server")],
	["22", _("LizardTech's DjVu browser plug-in 4.1 (July 2003) or later")],
	["22", _("LizardTech's DjVu browser plug-in before 4.1 (3.x, 4.0)")],
	["22", _("DjVuLibre 3.5.1 to 3.5.12, and its djview")],
	["49", _("DjVuLibre 3.5.13 or later, and the readers on it: djview, Evince, Okular, Atril, zathura, qpdfview")],
	["", _("Another target: a version number")],
];

// Why the chosen reader needs its target, and what a lower one costs, one
// for each choice of the list above, in its order.
export const reasons = () => [
	_("22 opens the pages in every reader of the list but those of the DjVu 2 family. If your reader still " +
		"refuses the files after they are lowered, choose it above."),
	_("A DjVu 2 reader refuses pages of version 22 and above: 21 opens them. Pages lose their rotation, in " +
		"every reader, and a DjVu 2 reader reads single pages only: save each page of a bundle as a file of its " +
		"own first (djvused's save-page-with), then lower those."),
	_("These programs refuse pages of version 25 and above: 22, the default, opens them (up to 24 does too)."),
	_("This plug-in reads pages of version 25, the version it saves them in; which version it refuses is not " +
		"known. 22, the default, opens them (up to 25 does too)."),
	_("Which version this plug-in refuses is not known, likely 25, as DjVu Solo: 22, the default, opens the " +
		"pages."),
	_("These releases refuse pages of version 26 or 27 and above, by the release: 22, the default, opens them " +
		"(up to 25 does too)."),
	_("These readers open every version written so far (they refuse 50 and above): there is nothing to lower, " +
		"and 49 leaves every page as it is."),
	_("A target of your own, 19 or more. Below 22 pages lose their rotation, in every reader."),
];
