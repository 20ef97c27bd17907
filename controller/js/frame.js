// The screen stream's binary frames and the mapping of taps back to the PC.
//
// A frame is a 16-byte header of four signed 32-bit little-endian integers
// (viewport x, y, width, height in screen pixels) followed by a JPEG image of
// that viewport.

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

// The largest rectangle of the image's aspect that fits the box, centred.
export function fitRect(boxW, boxH, imageW, imageH) {
  if (imageW <= 0 || imageH <= 0 || boxW <= 0 || boxH <= 0) return { x: 0, y: 0, width: 0, height: 0 };
  const scale = Math.min(boxW / imageW, boxH / imageH);
  const width = imageW * scale;
  const height = imageH * scale;
  return { x: (boxW - width) / 2, y: (boxH - height) / 2, width, height };
}

// The x and y to send with rd_click for a tap at fraction (u, v) of the
// drawn frame. The receiver places a tap at origin + x * trunc(W / zoom)
// across and origin + y * trunc(H / zoom) down, whatever the frame's own
// height, so the fractions are rescaled by the frame's size over those
// extents. While the screen size is not known yet, the frame's own size
// stands in for it.
export function tapToStream(u, v, frame, screenW, screenH, zoom) {
  const extentW = screenW > 0 ? Math.trunc(screenW / zoom) || 1 : frame.width;
  const extentH = screenH > 0 ? Math.trunc(screenH / zoom) || 1 : frame.height;
  return { x: (u * frame.width) / extentW, y: (v * frame.height) / extentH };
}

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;

export function clampZoom(zoom) {
  if (!Number.isFinite(zoom)) return 2;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}
