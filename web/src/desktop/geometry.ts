// Where a page point falls on the picture: the picture is drawn centred and
// scaled to fit its element without distortion, so the bars beside or above
// it are no part of the remote screen.
import type { Position } from './remoteInput';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function picturePosition(box: Box, picture: { width: number; height: number } | null, x: number, y: number): Position | null {
  if (!picture || picture.width <= 0 || picture.height <= 0 || box.width <= 0 || box.height <= 0) return null;
  const scale = Math.min(box.width / picture.width, box.height / picture.height);
  const w = picture.width * scale;
  const h = picture.height * scale;
  const left = box.left + (box.width - w) / 2;
  const top = box.top + (box.height - h) / 2;
  const nx = (x - left) / w;
  const ny = (y - top) / h;
  if (nx < 0 || ny < 0 || nx > 1 || ny > 1) return null;
  return { nx, ny };
}
