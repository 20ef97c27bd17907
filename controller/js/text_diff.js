// What changed in the typing field, as the PC must see it: how many
// characters to erase at the end and what text to add. Soft keyboards batch
// words, correct them and compose characters, and report all of it only as
// changes of the field's text; comparing the text before and after each
// change replays every kind of edit as backspaces and typing at the end of
// the line. Characters are counted by code points, so an emoji is one
// backspace.
export function textChange(before, after) {
  const a = Array.from(before);
  const b = Array.from(after);
  let common = 0;
  while (common < a.length && common < b.length && a[common] === b[common]) common += 1;
  return { erase: a.length - common, insert: b.slice(common).join('') };
}
