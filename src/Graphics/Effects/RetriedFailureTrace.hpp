#pragma once

#include <source_location>
#include <string_view>

#include "Tracer.hpp"

namespace Ovl::Graphics::Effects
{
	/**
	 * @brief An Error that an effect may meet on every frame, since each frame tries again: traced at the first failing
	 * frame, then not until a frame has succeeded, so that a lasting fault leaves one line and not sixty a second.
	 * @note Owned by one effect, rendering thread only.
	 */
	class RetriedFailureTrace final
	{
		public:

			/** @brief Traces the Error under the tag, unless it was already traced since the last success. */
			void
			trace (const char * tag, std::string_view message, const std::source_location & location = std::source_location::current())
			{
				if ( m_traced )
				{
					return;
				}

				TraceError{tag, location} << message;
				m_traced = true;
			}

			/** @brief A frame succeeded: the next failure is traced again. */
			void succeeded () noexcept { m_traced = false; }

			/** @brief Whether a failure was traced since the last success. */
			[[nodiscard]] bool traced () const noexcept { return m_traced; }

		private:

			bool m_traced{false};
	};
}
