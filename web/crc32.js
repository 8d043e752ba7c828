// The CRC-32 of ZIP archives, of a Blob's bytes, read as a stream.

// CRC-32 eight bytes at a time (slicing by 8): table k gives the CRC of a
// byte followed by k zero bytes. About four times as fast as a byte at a
// time, which took minutes for a copy of 4 GiB.
const table = new Int32Array(8 * 256);
for (let n = 0; n < 256; n++) {
	let c = n;
	for (let k = 0; k < 8; k++)
		c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
	table[n] = c;
}
for (let n = 0; n < 256; n++)
	for (let k = 256; k < 8 * 256; k += 256)
		table[k + n] = table[k - 256 + n] >>> 8 ^ table[table[k - 256 + n] & 0xFF];

/** @param {Blob} blob @returns {Promise<number>} */
export async function crc32(blob) {
	let crc = -1;
	const reader = blob.stream().getReader();
	for (;;) {
		const {done, value: b} = await reader.read();
		if (done)
			return (crc ^ -1) >>> 0;
		const whole = b.length - b.length % 8;
		let i = 0;
		for (; i < whole; i += 8) {
			const a = crc ^ (b[i] | b[i + 1] << 8 | b[i + 2] << 16 | b[i + 3] << 24);
			crc = table[1792 + (a & 0xFF)] ^ table[1536 + (a >>> 8 & 0xFF)] ^ table[1280 + (a >>> 16 & 0xFF)] ^
				table[1024 + (a >>> 24)] ^ table[768 + b[i + 4]] ^ table[512 + b[i + 5]] ^ table[256 + b[i + 6]] ^
				table[b[i + 7]];
		}
		for (; i < b.length; i++)
			crc = table[(crc ^ b[i]) & 0xFF] ^ (crc >>> 8);
	}
}
