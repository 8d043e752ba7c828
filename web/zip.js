// The ZIP writer of "Save all".
// A ZIP archive of files ({name, file}: a path and a Blob), each stored as
// it is, in the order given. Every entry carries ZIP64's sizes and offset,
// so that copies of any size, and archives beyond 4 GiB, need no other
// form. Names are UTF-8. The copies are read once, for their CRC-32, and
// never held: the archive is made of them and its headers.
async function zip_archive(files) {
	const crc_table = Array.from({length: 256}, (_, n) => {
		for (let k = 0; k < 8; k++)
			n = n & 1 ? 0xEDB88320 ^ (n >>> 1) : n >>> 1;
		return n >>> 0;
	});
	async function crc32(blob) {
		let crc = 0xFFFFFFFF;
		const reader = blob.stream().getReader();
		for (;;) {
			const {done, value} = await reader.read();
			if (done)
				return (crc ^ 0xFFFFFFFF) >>> 0;
			for (let i = 0; i < value.length; i++)
				crc = crc_table[(crc ^ value[i]) & 0xFF] ^ (crc >>> 8);
		}
	}
	// Little-endian fields: [width in bytes, value] pairs.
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
	const now = new Date();
	const time = now.getHours() << 11 | now.getMinutes() << 5 | now.getSeconds() >> 1;
	const date = Math.max(now.getFullYear() - 1980, 0) << 9 | (now.getMonth() + 1) << 5 | now.getDate();
	const ZIP64 = 45, UTF8 = 0x800, ALL = 0xFFFFFFFF;
	const parts = [], directory = [];
	let offset = 0;
	for (const {name, file} of files) {
		const encoded = new TextEncoder().encode(name);
		const crc = await crc32(file);
		const head = fields([4, 0x04034B50], [2, ZIP64], [2, UTF8], [2, 0], [2, time], [2, date], [4, crc],
			[4, ALL], [4, ALL], [2, encoded.length], [2, 20]);
		const sizes = fields([2, 1], [2, 16], [8, file.size], [8, file.size]);
		parts.push(head, encoded, sizes, file);
		directory.push(fields([4, 0x02014B50], [2, ZIP64], [2, ZIP64], [2, UTF8], [2, 0], [2, time], [2, date],
			[4, crc], [4, ALL], [4, ALL], [2, encoded.length], [2, 28], [2, 0], [2, 0], [2, 0], [4, 0], [4, ALL]),
		encoded, fields([2, 1], [2, 24], [8, file.size], [8, file.size], [8, offset]));
		offset += head.length + encoded.length + sizes.length + file.size;
	}
	const directory_size = directory.reduce((n, part) => n + part.length, 0);
	const end = offset + directory_size;
	parts.push(...directory,
		fields([4, 0x06064B50], [8, 44], [2, ZIP64], [2, ZIP64], [4, 0], [4, 0], [8, files.length], [8, files.length],
			[8, directory_size], [8, offset]),
		fields([4, 0x07064B50], [4, 0], [8, end], [4, 1]),
		fields([4, 0x06054B50], [2, 0], [2, 0], [2, 0xFFFF], [2, 0xFFFF], [4, ALL], [4, ALL], [2, 0]));
	return new Blob(parts, {type: "application/zip"});
}

