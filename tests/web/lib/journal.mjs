// Reading the virtual desktop's journal: the Win32 input records it holds.
export const MOUSEEVENTF = {
  MOVE: 0x1, LEFTDOWN: 0x2, LEFTUP: 0x4, RIGHTDOWN: 0x8, RIGHTUP: 0x10,
  MIDDLEDOWN: 0x20, MIDDLEUP: 0x40, WHEEL: 0x800, HWHEEL: 0x1000,
};
export const KEYEVENTF = { KEYUP: 0x2, UNICODE: 0x4 };

export function records(lines) {
  return lines.filter((l) => l.call === 'send_input').flatMap((l) => l.inputs);
}

export function mouseRecords(lines) {
  return records(lines).filter((r) => r.type === 0);
}

export function keyRecords(lines) {
  return records(lines).filter((r) => r.type === 1);
}

// Button transitions in order, e.g. ['LEFTDOWN', 'LEFTUP'].
export function buttonEvents(lines) {
  const names = ['LEFTDOWN', 'LEFTUP', 'RIGHTDOWN', 'RIGHTUP', 'MIDDLEDOWN', 'MIDDLEUP'];
  const out = [];
  for (const r of mouseRecords(lines)) {
    for (const name of names) if (r.flags & MOUSEEVENTF[name]) out.push(name);
  }
  return out;
}

export function moveTotal(lines) {
  let dx = 0;
  let dy = 0;
  for (const r of mouseRecords(lines)) {
    if ((r.flags & MOUSEEVENTF.MOVE) && !(r.flags & 0x8000)) {
      dx += r.dx;
      dy += r.dy;
    }
  }
  return { dx, dy };
}

const signed32 = (v) => (v > 0x7fffffff ? v - 0x100000000 : v);

export function wheelTotal(lines) {
  let vertical = 0;
  let horizontal = 0;
  for (const r of mouseRecords(lines)) {
    if (r.flags & MOUSEEVENTF.WHEEL) vertical += signed32(r.mouseData);
    if (r.flags & MOUSEEVENTF.HWHEEL) horizontal += signed32(r.mouseData);
  }
  return { vertical, horizontal };
}

// Key-down virtual-key codes of non-Unicode key records, in order.
export function keyDowns(lines) {
  return keyRecords(lines).filter((r) => !(r.flags & KEYEVENTF.UNICODE) && !(r.flags & KEYEVENTF.KEYUP)).map((r) => r.wVk);
}

// Every key record as 'down:VK' / 'up:VK' (virtual keys) in order.
export function keyStrokes(lines) {
  return keyRecords(lines).filter((r) => !(r.flags & KEYEVENTF.UNICODE))
    .map((r) => `${r.flags & KEYEVENTF.KEYUP ? 'up' : 'down'}:${r.wVk}`);
}

// The text the PC ends up with when it applies the journal's typing:
// Unicode key-downs add their UTF-16 unit, Backspace (VK 8) removes one
// character (a surrogate pair counts as one), Enter (VK 13) adds "\n".
export function typedText(lines) {
  const units = [];
  for (const r of keyRecords(lines)) {
    if (r.flags & KEYEVENTF.KEYUP) continue;
    if (r.flags & KEYEVENTF.UNICODE) {
      units.push(r.wScan);
    } else if (r.wVk === 8) {
      const last = units.pop();
      if (last >= 0xdc00 && last <= 0xdfff && units.length) units.pop();
    } else if (r.wVk === 13) {
      units.push(10);
    }
  }
  return String.fromCharCode(...units);
}
