#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CubemapResource.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief An animated cubemap: frames in order, each a cubemap resource's faces or six faces of its own, with a duration.
	 * @note Loaded once, then read-only: any thread may read a loaded resource.
	 */
	class CubemapMovieResource final
	{
		public:

			/** @brief The class identifier and trace tag. */
			static constexpr auto ClassId{"CubemapMovieResource"};

			struct Frame
			{
				/** @brief The frame's cubemap resource; empty for a frame that owns its faces. */
				std::shared_ptr< CubemapResource > cubemap;
				/** @brief The frame's own faces, +X, -X, +Y, -Y, +Z, -Z; empty when the cubemap resource is set. */
				CubemapPixmaps faces;
				/** @brief Milliseconds. */
				uint32_t duration{33};
			};

			explicit CubemapMovieResource (std::string name) noexcept : m_name{std::move(name)} { }

			/** @brief Face k of a frame: face k of its cubemap resource, else its own face k (k below 6). */
			[[nodiscard]]
			static const Base::PixelFactory::Pixmap< uint8_t > & face (const Frame & frame, size_t faceIndex) noexcept;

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
