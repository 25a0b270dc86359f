#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "Base/PixelFactory/Color.hpp"
#include "Resources/ResourceTrait.hpp"

/* What the movie resources share over their frames (anything with a `duration` member in milliseconds, and a shared
 * pointer to the resource that may hold its pixels). */
namespace Ovl::Graphics::MovieFrames
{
	/**
	 * @brief The frame shown at a time: the time modulo the total (looping) or, without looping, the last frame from the
	 * total on; then a walk over the durations where a time on a boundary belongs to the earlier frame (a frame is left
	 * only once the time exceeds it). 0 without frames or without duration. Allocates nothing; any thread.
	 */
	template< typename frame_t >
	[[nodiscard]]
	uint32_t
	indexAt (std::span< const frame_t > frames, uint32_t totalDuration, bool looping, uint32_t timeMilliseconds) noexcept
	{
		if ( totalDuration == 0 || frames.empty() )
		{
			return 0;
		}

		if ( timeMilliseconds >= totalDuration && !looping )
		{
			return static_cast< uint32_t >(frames.size() - 1);
		}

		auto remainder = timeMilliseconds % totalDuration;

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			if ( remainder <= frames[index].duration )
			{
				return static_cast< uint32_t >(index);
			}

			remainder -= frames[index].duration;
		}

		return 0;
	}

	/** @brief The sum of the frame durations (0 without frames). */
	template< typename frame_t >
	[[nodiscard]]
	uint32_t
	totalDuration (std::span< const frame_t > frames) noexcept
	{
		uint32_t total = 0;

		for ( const auto & frame : frames )
		{
			total += frame.duration;
		}

		return total;
	}

	/**
	 * @brief Appends a local-data lease of the resource of every frame that has one (reloading released pixels on this
	 * thread). @return false at the first lease that cannot be had (those appended stay with the caller).
	 */
	template< typename frame_t, typename resource_t >
	bool
	leaseSources (std::span< const frame_t > frames, std::shared_ptr< resource_t > frame_t::* source, std::vector< Resources::ResourceTrait::LocalDataLease > & leases)
	{
		for ( const auto & frame : frames )
		{
			if ( frame.*source == nullptr )
			{
				continue;
			}

			auto lease = (frame.*source)->acquireLocalData();

			if ( !lease )
			{
				return false;
			}

			leases.push_back(std::move(lease));
		}

		return true;
	}

	/** @brief Lets the resource of every frame that has one release its pixels again. */
	template< typename frame_t, typename resource_t >
	void
	markSourcesReleasable (std::span< const frame_t > frames, std::shared_ptr< resource_t > frame_t::* source)
	{
		for ( const auto & frame : frames )
		{
			if ( frame.*source != nullptr )
			{
				(frame.*source)->markLocalDataReleasable();
			}
		}
	}

	/** @brief The mean of a colour per frame, red, green and blue clamped to [0, 1], opaque; opaque black without frames. */
	template< typename frame_t, typename colour_of_t >
	[[nodiscard]]
	Base::PixelFactory::Color< float >
	meanColour (std::span< const frame_t > frames, colour_of_t && colourOf) noexcept
	{
		if ( frames.empty() )
		{
			return {0.0F, 0.0F, 0.0F, 1.0F};
		}

		const auto weight = 1.0F / static_cast< float >(frames.size());
		float red = 0.0F;
		float green = 0.0F;
		float blue = 0.0F;

		for ( const auto & frame : frames )
		{
			const Base::PixelFactory::Color< float > colour = colourOf(frame);
			red += colour.red() * weight;
			green += colour.green() * weight;
			blue += colour.blue() * weight;
		}

		return {std::clamp(red, 0.0F, 1.0F), std::clamp(green, 0.0F, 1.0F), std::clamp(blue, 0.0F, 1.0F), 1.0F};
	}

	/** @brief The file load of a movie: a ".json" description through the base's file load; any other file fails the load without a message. */
	inline bool
	loadDescriptionFile (Resources::ResourceTrait & movie, const std::filesystem::path & filepath)
	{
		if ( filepath.extension() == ".json" )
		{
			return movie.Resources::ResourceTrait::load(filepath);
		}

		static_cast< void >(movie.failLoading());

		return false;
	}
}
