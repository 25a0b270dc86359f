#include "USDParser.hpp"

#include <limits>
#include <sstream>
#include <utility>

#include "ReadNumber.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::USD
{
	namespace
	{
		[[nodiscard]]
		bool
		hasUnresolvedArcs (const Reader::Layer & layer) noexcept
		{
			return layer.hasUnresolvedReferences(ArcQueryDepthLimit) || layer.hasUnresolvedPayloads(ArcQueryDepthLimit) || layer.hasUnresolvedInherits(ArcQueryDepthLimit) || layer.hasUnresolvedVariants(ArcQueryDepthLimit) || layer.hasUnresolvedSpecializes(ArcQueryDepthLimit);
		}

		/**
		 * @brief The refusal of the root layer's metrics when one cannot be used: an authored time code, rate or unit
		 * that the engine cannot keep as a float, or a unit that is not a positive length once narrowed (0, negative,
		 * or so small that it becomes 0: everything would bake to one point). Empty when they hold.
		 */
		[[nodiscard]]
		std::string
		metricsRefusal (const Reader::LayerMetadata & metadata)
		{
			const std::pair< std::string_view, const std::optional< double > & > numbers[]{
				{"metersPerUnit", metadata.metersPerUnit}, {"startTimeCode", metadata.startTimeCode}, {"endTimeCode", metadata.endTimeCode},
				{"timeCodesPerSecond", metadata.timeCodesPerSecond}, {"framesPerSecond", metadata.framesPerSecond}};

			for ( const auto & [name, number] : numbers )
			{
				if ( number.has_value() && !fitsFloat(*number) )
				{
					return "the stage's " + std::string{name} + " " + std::string{NotANumber};
				}
			}

			if ( metadata.metersPerUnit.has_value() && !(static_cast< float >(*metadata.metersPerUnit) > 0.0F) )
			{
				std::ostringstream refusal;
				refusal << "the stage's metersPerUnit is not a positive length (" << *metadata.metersPerUnit << ")";

				return refusal.str();
			}

			return {};
		}
	}

	void
	setLoadOptions (Reader::LoadOptions & options, uint64_t fileSize) noexcept
	{
		constexpr uint64_t MiB{uint64_t{1} << 20};
		constexpr uint64_t Floor{256 * MiB};
		/* A file past the cap is refused before it is read: its share of memory stops where the cap does. */
		constexpr uint64_t Ceiling{16 * Reader::MaxFileBytes};

		const auto budget = fileSize > Ceiling / 16 ? Ceiling : std::max(fileSize * 16, Floor);
		options.maxMemoryLimitInMB = static_cast< uint32_t >(budget / MiB);
	}

	bool
	composeStage (const Reader::AssetResolver & resolver, const Reader::Layer & rootLayer, bool composeArcs, std::string_view fileName, Reader::Stage & stage, StageMetrics & metrics)
	{
		std::string warnings;
		std::string errors;
		Reader::Layer composed;

		if ( !Reader::compositeSublayers(resolver, rootLayer, composed, warnings, errors) )
		{
			TraceError{TracerTag} << "Unable to composite sublayers of '" << fileName << "' : " << errors;

			return false;
		}

		if ( !warnings.empty() )
		{
			TraceWarning{TracerTag} << "While compositing the sublayers of '" << fileName << "' : " << warnings;
			warnings.clear();
		}

		Reader::Layer result;

		if ( !composeArcs )
		{
			result = std::move(composed);
		}
		else
		{
			auto working = std::move(composed);
			uint32_t passes = 0;

			while ( hasUnresolvedArcs(working) )
			{
				Reader::Layer output;

				if ( !Reader::compositeAllArcs(resolver, working, output, warnings, errors) )
				{
					TraceError{TracerTag} << "Unable to composite the arcs of '" << fileName << "' (pass " << passes + 1 << ") : " << errors;

					return false;
				}

				if ( !warnings.empty() )
				{
					TraceWarning{TracerTag} << "While compositing the arcs of '" << fileName << "' (pass " << passes + 1 << ") : " << warnings;
					warnings.clear();
				}

				++passes;
				working = std::move(output);

				if ( passes == MaxCompositionPasses )
				{
					break;
				}
			}

			if ( hasUnresolvedArcs(working) )
			{
				TraceWarning{TracerTag} << "'" << fileName << "' still has unresolved arcs after " << passes << " composition passes (a missing asset, or a deeper nesting).";
			}

			result = std::move(working);
		}

		const auto & metadata = result.metadata;

		if ( const auto refusal = metricsRefusal(metadata); !refusal.empty() )
		{
			TraceError{TracerTag} << "Unable to load '" << fileName << "' : " << refusal;

			return false;
		}

		metrics.startTimeCode = metadata.startTimeCode.value_or(0.0);
		metrics.endTimeCode = metadata.endTimeCode.value_or(std::numeric_limits< double >::infinity());
		metrics.metersPerUnit = static_cast< float >(metadata.metersPerUnit.value_or(1.0));
		const auto upAxis = metadata.upAxis.value_or("Y");
		metrics.zUp = upAxis == "Z";

		if ( upAxis != "Y" && upAxis != "Z" )
		{
			TraceWarning{TracerTag} << "'" << fileName << "' declares the up axis '" << upAxis << "', which is neither Y nor Z: it is read as Y up.";
		}

		if ( !Reader::layerToStageInPlace(std::move(result), stage, warnings, errors) )
		{
			TraceError{TracerTag} << "Unable to build a stage from '" << fileName << "' : " << errors;

			return false;
		}

		if ( !warnings.empty() )
		{
			TraceWarning{TracerTag} << "While building the stage of '" << fileName << "' : " << warnings;
		}

		return true;
	}
}
