// What the benchmarks' figures and generated inputs share: the process's CPU
// time, the median of a round's times, and one seeded random generator, so that a board made from a
// seed is the same board in every benchmark and every run.

/** The middle value (the upper one of an even count); undefined for none. */
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** A linear congruential generator: numbers in [0, 1), the same for the same seed. */
export function lcg(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

/** The process's CPU time in ms: on a shared, loaded machine the wall clock mostly measures the other processes. */
export function cpuNow() {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
}
