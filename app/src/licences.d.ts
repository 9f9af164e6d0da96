declare module "virtual:velmar-licences" {
  // The path the program serves the Licences dialog's tabs at: [{label, text}] as JSON.
  const path: string;
  export default path;
}
