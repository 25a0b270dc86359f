#pragma once

#include <cstdint>
#include <string>

#include "Base/PixelFactory/Pixmap.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The CPU side of an ordinary texture: one 8-bit pixmap, nothing on the GPU.
	 * @note Loaded once, then read-only: any thread may read a loaded resource.
	 */
	class ImageResource final
	{
		public:

			/** @brief The class identifier and trace tag. */
			static constexpr auto ClassId{"ImageResource"};

			explicit ImageResource (std::string name) noexcept : m_name{std::move(name)} { }

			/** @brief Takes a pixmap handed over by code. @return false, with an Error, for an invalid pixmap or a second load. */
			bool load (const Base::PixelFactory::Pixmap< uint8_t > & pixmap);

			[[nodiscard]]
			bool isLoaded () const noexcept { return m_loaded; }

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			/** @brief The pixels (empty until loaded). */
			[[nodiscard]]
			const Base::PixelFactory::Pixmap< uint8_t > & data () const noexcept { return m_data; }

		private:

			std::string m_name;
			Base::PixelFactory::Pixmap< uint8_t > m_data;
			bool m_loaded{false};
	};
}
