// Error texts as the user reads them: the failure's own sentence, once, in
// plain words, and for a file the file it is about.

/**
 * The host's and the libraries' wordings said plainly: the system's error
 * number and a reader's jargon mean nothing to the user.
 */
const PLAIN_WORDS: readonly [RegExp, string][] = [
  [/\s*\(os error \d+\)/g, ""],
  [/No such file or directory/g, "No such file"],
  [/stream did not contain valid UTF-8/g, "not UTF-8 text"],
];

/** A text with the wordings above replaced. */
export function plainErrorWords(text: string): string {
  return PLAIN_WORDS.reduce((t, [pattern, plain]) => t.replace(pattern, plain), text);
}

/**
 * An error's own sentence as it stands: an Error's message, else its text.
 * Where the user reads it, `errorSentence` says it plainly.
 */
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * An error as `String` gives it: an Error with its kind in front ("Error: ..."),
 * any other value (the host's rejection text) as it is.
 */
export function errorWithKind(error: unknown): string {
  return String(error);
}

/**
 * The sentence an error carries: an Error's message, else its text, without
 * the "Error: " that a second wrapping puts in front ("Error: Error: ..."),
 * in plain words.
 */
export function errorSentence(error: unknown): string {
  const text = errorMessage(error);
  const sentence = text.replace(/^(?:\s*Error:\s*)+/, "").trim() || text.trim();
  return plainErrorWords(sentence);
}

/** "<file>: <sentence>", unless the sentence names the file already. */
export function fileErrorText(file: string, error: unknown): string {
  const sentence = errorSentence(error);
  return file !== "" && !sentence.includes(file) ? `${file}: ${sentence}` : sentence;
}

/**
 * A save refused because the name is taken, said as such ("A material named
 * Copper already exists"); any other failure as its sentence.
 */
export function nameTakenText(error: unknown, kind: string, table: string, name: string): string {
  const sentence = errorSentence(error);
  return sentence.includes(`UNIQUE constraint failed: ${table}.name`)
    ? `A ${kind} named ${name} already exists`
    : sentence;
}
