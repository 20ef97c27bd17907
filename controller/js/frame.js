// The screen stream's binary frames and how they are laid on the canvas.
//
// A frame is a 16-byte header of four signed 32-bit little-endian integers
// (viewport x, y, width, height in screen pixels) followed by a JPEG image of
// that viewport. A tap goes back as fractions of the frame under the finger
// together with that frame's header.

export const HEADER_BYTES = 16;

export function decodeFrame(buffer) {
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength <= HEADER_BYTES) return null;
  const view = new DataView(buffer);
  return {
    x: view.getInt32(0, true),
    y: view.getInt32(4, true),
    width: view.getInt32(8, true),
    height: view.getInt32(12, true),
    jpeg: new Uint8Array(buffer, HEADER_BYTES),
  };
}

// The largest rectangle of the image's aspect inside the box, centred: the
// whole picture is shown, with bars where its shape differs from the box's
// (the receiver sends a picture of the box's shape wherever the screen
// allows one).
export function containRect(boxW, boxH, imageW, imageH) {
  if (imageW <= 0 || imageH <= 0 || boxW <= 0 || boxH <= 0) return { x: 0, y: 0, width: 0, height: 0 };
  const scale = Math.min(boxW / imageW, boxH / imageH);
  const width = imageW * scale;
  const height = imageH * scale;
  return { x: (boxW - width) / 2, y: (boxH - height) / 2, width, height };
}

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;

export function clampZoom(zoom) {
  if (!Number.isFinite(zoom)) return 2;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}
