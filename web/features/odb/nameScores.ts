// Which of two names for a part number or a package is the better one: a
// score per name, and the choice between a stored name and a new candidate.

export function partNumberScore(text: string): number {
  if (text === "") return -1000;
  if (/^TYPE[_-]?\d+$/i.test(text)) return -200;
  let score = Math.min(text.length, 80);
  const letter = /[A-Za-z]/.test(text);
  if (letter && /\d/.test(text)) score += 80;
  if (letter) score += 20;
  if (/[-_./]/.test(text)) score += 8;
  if (/^\d+$/.test(text)) score -= 5;
  return score;
}

export function packageNameScore(text: string): number {
  if (text === "") return -1000;
  if (/^(?:unspecified|\[unspecified\])$/i.test(text)) return -900;
  let score = Math.min(text.length, 80);
  if (/[A-Za-z]/.test(text) && /\d/.test(text)) score += 20;
  if (/[_-]/.test(text)) score += 15;
  if (/^(?:smt|bga|qfn|qfp)[_-]/i.test(text)) score += 20;
  if (/^[A-Z0-9]{1,10}$/.test(text)) score -= 8;
  return score;
}

export function better(
  current: string | undefined,
  candidate: string | undefined,
  score: (t: string) => number,
): string | undefined {
  // The same name again (a property repeating the record's part number) keeps the stored one, unscored.
  if (candidate === current || candidate === undefined || candidate === "") return current;
  if (current === undefined || current === "") return candidate;
  return score(candidate) > score(current) ? candidate : current;
}
