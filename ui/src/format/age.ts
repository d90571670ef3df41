// A patient's age from the stored days: years from one year on, then months, then days.
export function ageText(days: number): string {
  if (days >= 365) return `${Math.floor(days / 365)} y`;
  if (days >= 30) return `${Math.floor(days / 30)} m`;
  return `${days} d`;
}
