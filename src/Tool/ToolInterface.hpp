#pragma once

namespace Ovl::Tool
{
	/** @brief A command-line tool run instead of the engine ("-t"/"--tools-mode"). Main thread. */
	class ToolInterface
	{
		public:

			ToolInterface () noexcept = default;

			ToolInterface (const ToolInterface & copy) = delete;
			ToolInterface (ToolInterface && other) = delete;
			ToolInterface & operator= (const ToolInterface & copy) = delete;
			ToolInterface & operator= (ToolInterface && other) = delete;

			virtual ~ToolInterface () = default;

			/** @brief Runs the tool; false on failure (traced). */
			virtual bool execute () = 0;
	};
}
