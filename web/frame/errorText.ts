// Error texts as the user reads them: the failure's own sentence, once, and
// for a file the file it is about.

/**
 * The sentence an error carries: an Error's message, else its text, without
 * the "Error: " that a second wrapping puts in front ("Error: Error: ...").
 */
export function errorSentence(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.replace(/^(?:\s*Error:\s*)+/, "").trim() || text.trim();
}

/** "<file>: <sentence>", unless the sentence names the file already. */
export function fileErrorText(file: string, error: unknown): string {
  const sentence = errorSentence(error);
  return file !== "" && !sentence.includes(file) ? `${file}: ${sentence}` : sentence;
}
