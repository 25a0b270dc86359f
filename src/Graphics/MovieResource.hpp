#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/PixelFactory/Pixmap.hpp"

namespace Ovl::Graphics
{
	class ImageResource;

	/**
	 * @brief An animation: frames in order, each an image resource's picture or a pixmap of its own, with a duration.
	 * @note Loaded once, then read-only: any thread may read a loaded resource.
	 */
	class MovieResource final
	{
		public:

			/** @brief The class identifier and trace tag. */
			static constexpr auto ClassId{"MovieResource"};

			/** @brief The duration given to a frame that has none, in milliseconds. */
			static constexpr uint32_t DefaultFrameDuration{33};

			struct Frame
			{
				/** @brief The frame's image resource; empty for a frame that owns its pixels. */
				std::shared_ptr< ImageResource > image;
				/** @brief The frame's own pixels; empty when the image resource is set. */
				Base::PixelFactory::Pixmap< uint8_t > pixmap;
				/** @brief Milliseconds. */
				uint32_t duration{DefaultFrameDuration};
			};

			explicit MovieResource (std::string name) noexcept : m_name{std::move(name)} { }

			/**
			 * @brief Takes frames handed over by code (a missing duration becomes the default one).
			 * @return false, with an Error, without frames, when a picture is missing or invalid, when the pictures differ
			 * in size or channel count, or on a second load.
			 */
			bool load (std::vector< Frame > frames);

			/** @brief The picture of a frame: its image resource's pixmap, else its own. */
			[[nodiscard]]
			static const Base::PixelFactory::Pixmap< uint8_t > & picture (const Frame & frame) noexcept;

			[[nodiscard]]
			bool isLoaded () const noexcept { return m_loaded; }

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			[[nodiscard]]
			const std::vector< Frame > & frames () const noexcept { return m_frames; }

			[[nodiscard]]
			size_t frameCount () const noexcept { return m_frames.size(); }

			/** @brief The sum of the frame durations, in milliseconds. */
			[[nodiscard]]
			uint32_t duration () const noexcept { return m_duration; }

		private:

			std::string m_name;
			std::vector< Frame > m_frames;
			uint32_t m_duration{0};
			bool m_looping{true};
			bool m_loaded{false};
	};
}
