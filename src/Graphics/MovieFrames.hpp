#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Base/ThreadPool.hpp"
#include "Resources/Container.hpp"
#include "Resources/ResourceTrait.hpp"
#include "Tracer.hpp"

/* What the movie resources share over their frames (anything with a `duration` member in milliseconds, and a shared
 * pointer to the resource that may hold its pixels). */
namespace Ovl::Graphics::MovieFrames
{
	/** @brief The largest width a frame-number tag may ask for. */
	static constexpr uint32_t MaximumTagWidth{10};

	/** @brief 2π as the generators use it. */
	static constexpr float TwoPi{6.2831855F};

	/** @brief The width tag of a name pattern: the first braced part, braces included, and the width it pads numbers to. */
	struct WidthTag
	{
		std::string text;
		uint32_t width{0};
	};

	/**
	 * @brief The first braced part of a pattern when it holds decimal digits only (leading zeros allowed) of a value from
	 * 1 to MaximumTagWidth; nothing otherwise (no tag, an unclosed or empty one, zeros only, any other character).
	 */
	[[nodiscard]]
	std::optional< WidthTag > findWidthTag (std::string_view pattern) noexcept;

	/** @brief The pattern with every occurrence of the tag replaced by the number, padded with zeros to the tag's width. */
	[[nodiscard]]
	std::string frameName (std::string_view pattern, const WidthTag & tag, uint64_t number);

	/** @brief A parametric description, read and checked: the frames are named from the pattern, numbered 1 to frameCount. */
	struct NumberedFrames
	{
		std::string pattern;
		WidthTag tag;
		uint32_t frameCount{0};
		uint32_t frameDuration{0};
		bool looping{true};

		/** @brief The name of frame number (1 to frameCount). */
		[[nodiscard]]
		std::string nameOf (uint64_t number) const { return frameName(pattern, tag, number); }
	};

	/**
	 * @brief Reads the parametric form whose pattern is under patternKey: the width tag, "FrameCount" (not 0), the frame
	 * duration ("FrameRate" first, then "AnimationDuration" over the count, then "FrameDuration", default 33; 0 refused)
	 * and "IsLooping" (true unless a bool says otherwise). Nothing is allocated by the count.
	 * @return Nothing, with an Error under the tag for a bad tag, count or duration (silently when data is not an object
	 * with a string pattern).
	 */
	[[nodiscard]]
	std::optional< NumberedFrames > readNumberedFrames (const Json::Value & data, const char * patternKey, const char * traceTag);

	/** @brief A frame's duration in the manual form: "Duration" as an unsigned number, else 33 (0 is kept). */
	[[nodiscard]]
	uint32_t listedFrameDuration (const Json::Value & element) noexcept;

	/** @brief The words a movie class's description messages are made of. */
	struct DescriptionWords
	{
		/** @brief The trace tag (the movie class). */
		const char * tag;
		/** @brief The key of the numbered form's pattern. */
		const char * patternKey;
		/** @brief The key of a listed frame's source name. */
		const char * sourceKey;
		/** @brief The source resource in messages, in lower case ("image") and as a class ("Image"). */
		const char * source;
		const char * sourceClass;
		/** @brief The movie in messages ("movie"), and what its description defines ("animated texture"). */
		const char * movie;
		const char * definition;
		/** @brief What stands between "key" and "is" in the message of a list that is not an array. */
		const char * listKeyGap;
	};

	/** @brief The key of the listed form. */
	static constexpr auto ListKey{"Frames"};

	/**
	 * @brief Fetches a frame's source by name from its container, loaded on this thread: the name must be live or
	 * declared in the store. @return Nothing when the name is unknown (or there is no container); the resource, or the
	 * container's default when it cannot give it, otherwise.
	 */
	template< typename source_t >
	std::optional< std::shared_ptr< source_t > >
	fetchSource (Resources::Container< source_t > * sources, const std::string & name)
	{
		if ( sources == nullptr || !sources->isResourceExists(name) )
		{
			return std::nullopt;
		}

		return sources->getResource(name, false);
	}

	/**
	 * @brief The numbered form: reads the description, sets the looping flag, then appends one frame per number until
	 * the count, stopping at the first name that is missing, whose source cannot be had, is refused by accept (which
	 * traces why) or did not load (no pixels). Nothing is reserved by the count, which comes from outside.
	 * @return false, with an Error naming the frame; frames appended before stay.
	 */
	template< typename frame_t, typename source_t, typename accept_t >
	bool
	appendNumberedFrames (const Resources::ResourceTrait & movie, const Json::Value & data, const DescriptionWords & words, Resources::Container< source_t > * sources, std::vector< frame_t > & frames, bool & looping, accept_t && accept)
	{
		const auto description = readNumberedFrames(data, words.patternKey, words.tag);

		if ( !description.has_value() )
		{
			return false;
		}

		looping = description->looping;

		for ( uint64_t number = 1; number <= description->frameCount; ++number )
		{
			const auto name = description->nameOf(number);
			auto source = fetchSource(sources, name);

			if ( !source.has_value() )
			{
				TraceError{words.tag} << "The frame #" << number << " " << words.source << " '" << name << "' of " << words.movie << " '" << movie.name() << "' does not exist !";

				return false;
			}

			if ( *source == nullptr )
			{
				TraceError{words.tag} << "Unable to get " << words.sourceClass << " '" << name << "' or the default one.";

				return false;
			}

			if ( !accept(**source, name) )
			{
				return false;
			}

			/* A source that failed holds no pixels: as a frame it would make the whole movie 0 × 0. */
			if ( !(*source)->isLoaded() )
			{
				TraceError{words.tag} << "The frame #" << number << " " << words.source << " '" << name << "' of " << words.movie << " '" << movie.name() << "' did not load !";

				return false;
			}

			frames.push_back(frame_t{std::move(*source), {}, description->frameDuration});
		}

		return true;
	}

	/**
	 * @brief The listed form: appends the frames of "Frames" in order, skipping (with an Error) the elements without a
	 * string source name; a name that is missing, or a source that is not loaded, fails the form.
	 * @return false when "Frames" is not an array or a frame fails; true otherwise, possibly without a frame.
	 */
	template< typename frame_t, typename source_t >
	bool
	appendListedFrames (const Resources::ResourceTrait & movie, const Json::Value & data, const DescriptionWords & words, Resources::Container< source_t > * sources, std::vector< frame_t > & frames)
	{
		const auto * list = Base::FastJSON::findMember(data, ListKey);

		if ( list == nullptr || !list->isArray() )
		{
			TraceError{words.tag} << "The '" << ListKey << "' key" << words.listKeyGap << "is not present or not an array in " << words.movie << " definition !";

			return false;
		}

		for ( const auto & element : *list )
		{
			const auto name = Base::FastJSON::getValue< std::string >(element, words.sourceKey);

			if ( !name.has_value() )
			{
				TraceError{words.tag} << "The '" << words.sourceKey << "' key is not present or not a string in " << words.movie << " frame definition ! Skipping that frame...";

				continue;
			}

			auto source = fetchSource(sources, *name);

			if ( !source.has_value() )
			{
				TraceError{words.tag} << "The frame " << words.source << " '" << *name << "' of " << words.movie << " '" << movie.name() << "' does not exist !";

				return false;
			}

			if ( *source == nullptr || !(*source)->isLoaded() )
			{
				return false;
			}

			frames.push_back(frame_t{std::move(*source), {}, listedFrameDuration(element)});
		}

		return true;
	}

	/**
	 * @brief The frames of a description: the numbered form when the pattern key is present, else the listed form,
	 * each failure traced with the form's key; a description with neither key, or a form that kept no frame, fails.
	 * @param acceptNumbered What the numbered form also asks of each fetched source (tracing its refusal).
	 */
	template< typename frame_t, typename source_t, typename accept_t >
	bool
	readDescription (const Resources::ResourceTrait & movie, const Json::Value & data, const DescriptionWords & words, std::vector< frame_t > & frames, bool & looping, accept_t && acceptNumbered)
	{
		auto * sources = movie.serviceProvider().template container< source_t >();

		if ( Base::FastJSON::findMember(data, words.patternKey) != nullptr )
		{
			if ( !appendNumberedFrames(movie, data, words, sources, frames, looping, acceptNumbered) )
			{
				TraceError{words.tag} << "Unable to load the " << words.definition << " with parametric key '" << words.patternKey << "' !";

				return false;
			}
		}
		else if ( Base::FastJSON::findMember(data, ListKey) != nullptr )
		{
			if ( !appendListedFrames(movie, data, words, sources, frames) )
			{
				TraceError{words.tag} << "Unable to load the " << words.definition << " with manual key '" << ListKey << "' !";

				return false;
			}
		}
		else
		{
			TraceError{words.tag} << "There is no '" << words.patternKey << "' or '" << ListKey << "' key in " << words.definition << " definition !";

			return false;
		}

		if ( frames.empty() )
		{
			TraceError{words.tag} << "There is no valid frame for this " << words.movie << " !";

			return false;
		}

		return true;
	}

	/** @brief The phase of a generated frame on its loop: frame × 2π / frameCount (frame frameCount would be frame 0). */
	[[nodiscard]]
	inline float
	loopPhase (uint32_t frame, uint32_t frameCount) noexcept
	{
		return static_cast< float >(frame) * TwoPi / static_cast< float >(frameCount);
	}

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

	/**
	 * @brief Writes a colour into a pixel of an RGBA byte pixmap (unchecked: below width × height) and leaves its updated
	 * area as it is. The jobs of generateFrames() that share a pixmap, each on its own rows, write through this; the
	 * caller marks the area once they are all done, since that bookkeeping is one value for the whole pixmap.
	 */
	inline
	void
	writeRGBAPixel (Base::PixelFactory::Pixmap< uint8_t > & pixmap, size_t pixelIndex, const Base::PixelFactory::Color< float > & color) noexcept
	{
		using Base::PixelFactory::Internal::toElement;

		auto * pixel = pixmap.data().data() + pixelIndex * 4;
		pixel[0] = toElement< uint8_t >(color.red());
		pixel[1] = toElement< uint8_t >(color.green());
		pixel[2] = toElement< uint8_t >(color.blue());
		pixel[3] = toElement< uint8_t >(color.alpha());
	}

	/**
	 * @brief Runs the generator's jobs 0 to jobCount - 1 (frames, or parts of frames): over the pool's parallelFor when
	 * a pool is given (returning once all are done), else one after another on the calling thread. Each call of the
	 * body must touch only its own part of the frames.
	 */
	template< typename body_t >
	void
	generateFrames (Base::ThreadPool * threadPool, size_t jobCount, body_t && body)
	{
		if ( threadPool != nullptr )
		{
			threadPool->parallelFor(size_t{0}, jobCount, body);

			return;
		}

		for ( size_t job = 0; job < jobCount; ++job )
		{
			body(job);
		}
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
