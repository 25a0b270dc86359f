#pragma once

#include <cstdint>

namespace Ovl::Graphics::RenderableInstance
{
	/** @brief An instance of a renderable placed in a scene; the pipelines read its flag word. */
	class Abstract
	{
		public:

			/** @brief The instance's pipelines do not test depth. */
			static constexpr uint32_t DisableDepthTest{0x40};
			/** @brief The instance's pipelines do not write depth. */
			static constexpr uint32_t DisableDepthWrite{0x80};

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			virtual ~Abstract () = default;

			[[nodiscard]]
			uint32_t flags () const noexcept { return m_flags; }

			[[nodiscard]]
			bool isFlagEnabled (uint32_t flag) const noexcept { return (m_flags & flag) != 0; }

			void enableFlag (uint32_t flag) noexcept { m_flags |= flag; }

			void disableFlag (uint32_t flag) noexcept { m_flags &= ~flag; }

		protected:

			explicit Abstract (uint32_t flags = 0) noexcept : m_flags{flags} { }

		private:

			uint32_t m_flags;
	};
}
