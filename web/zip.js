// The ZIP writer of "Save all".
import {crc32} from "./crc32.js";

/** @typedef {{name: string, file: Blob}} Member */

// A ZIP archive of files ({name, file}: a path and a Blob), each stored as
// it is, in the order given, dated now. Names are UTF-8. The copies are
// read once, for their CRC-32, and never held: the archive is made of
// them and its headers.
/** @param {Member[]} files @param {Date} now @returns {Promise<Blob>} */
export async function zip_archive(files, now) {
	const members = [];
	for (const {name, file} of files)
		members.push({name, file, crc: await crc32(file)});
	return new Blob(zip_parts(members, now), {type: "application/zip"});
}

// The archive's parts, in order: each member's header, name and ZIP64
// field, the member itself, then the central directory and its end.
// ZIP64's fields are written only where a copy of 4 GiB or more, an
// offset beyond 4 GiB or 65,535 copies need them, so that an unzipper
// without ZIP64 opens every other archive.
/** @param {(Member & {crc: number})[]} members @param {Date} now @returns {BlobPart[]} */
export function zip_parts(members, now) {
	// Little-endian fields: [width in bytes, value] pairs.
	/** @param {[number, number][]} pairs */
	const fields = (...pairs) => {
		const bytes = new Uint8Array(pairs.reduce((n, [width]) => n + width, 0));
		const view = new DataView(bytes.buffer);
		let at = 0;
		for (const [width, value] of pairs) {
			if (width === 8)
				view.setBigUint64(at, BigInt(value), true);
			else if (width === 4)
				view.setUint32(at, value, true);
			else
				view.setUint16(at, value, true);
			at += width;
		}
		return bytes;
	};
	const time = now.getHours() << 11 | now.getMinutes() << 5 | now.getSeconds() >> 1;
	const date = Math.max(now.getFullYear() - 1980, 0) << 9 | (now.getMonth() + 1) << 5 | now.getDate();
	// Made on Unix (3), as a plain file readable by all: an unzipper then
	// takes each byte of a name as it is, a backslash too, where for an
	// archive made on MS-DOS, as one says nothing, some make a backslash a
	// folder.
	const UNIX = 3 << 8, PLAIN = 20, ZIP64 = 45, UTF8 = 0x800, MAX = 0xFFFFFFFF, MODE = 0o100644 * 0x10000;
	const none = new Uint8Array(0);
	/** @type {BlobPart[]} */
	const parts = [];
	/** @type {Uint8Array<ArrayBuffer>[]} */
	const directory = [];
	let offset = 0;
	for (const {name, file, crc} of members) {
		const encoded = new TextEncoder().encode(name);
		// A copy of 4 GiB or more gives its sizes in ZIP64's field alone.
		const large = file.size >= MAX;
		const size = large ? MAX : file.size;
		const head = fields([4, 0x04034B50], [2, large ? ZIP64 : PLAIN], [2, UTF8], [2, 0], [2, time], [2, date],
			[4, crc], [4, size], [4, size], [2, encoded.length], [2, large ? 20 : 0]);
		const sizes = large ? fields([2, 1], [2, 16], [8, file.size], [8, file.size]) : none;
		parts.push(head, encoded, sizes, file);
		// In the directory, ZIP64's field holds what does not fit of the
		// sizes and the offset, in that order.
		const far = offset >= MAX;
		/** @type {[number, number][]} */
		const wide = [];
		if (large)
			wide.push([8, file.size], [8, file.size]);
		if (far)
			wide.push([8, offset]);
		const extra = wide.length > 0 ? fields([2, 1], [2, 8 * wide.length], ...wide) : none;
		const version = wide.length > 0 ? ZIP64 : PLAIN;
		directory.push(fields([4, 0x02014B50], [2, UNIX | version], [2, version], [2, UTF8], [2, 0], [2, time],
			[2, date], [4, crc], [4, size], [4, size], [2, encoded.length], [2, extra.length], [2, 0], [2, 0], [2, 0],
			[4, MODE], [4, far ? MAX : offset]), encoded, extra);
		offset += head.length + encoded.length + sizes.length + file.size;
	}
	const directory_size = directory.reduce((n, part) => n + part.length, 0);
	const count = members.length;
	// One by one: an archive of tens of thousands of copies has more
	// directory parts than a call takes arguments.
	for (const part of directory)
		parts.push(part);
	if (count >= 0xFFFF || directory_size >= MAX || offset >= MAX)
		parts.push(fields([4, 0x06064B50], [8, 44], [2, UNIX | ZIP64], [2, ZIP64], [4, 0], [4, 0], [8, count],
			[8, count], [8, directory_size], [8, offset]),
		fields([4, 0x07064B50], [4, 0], [8, offset + directory_size], [4, 1]));
	parts.push(fields([4, 0x06054B50], [2, 0], [2, 0], [2, Math.min(count, 0xFFFF)], [2, Math.min(count, 0xFFFF)],
		[4, Math.min(directory_size, MAX)], [4, Math.min(offset, MAX)], [2, 0]));
	return parts;
}
