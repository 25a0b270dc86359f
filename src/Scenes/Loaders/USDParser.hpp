#pragma once

#include <cstdint>
#include <string_view>

#include "USDReader.hpp"

/**
 * @brief The parser half of the USD importer: the composition of a read root layer into a stage and the stage's
 * metrics. Messages use the tag "USDLoader". Stateless: separate loads may run on separate threads.
 */
namespace Ovl::Scenes::Loaders::USD
{
	/** @brief The most arc passes one composition runs. */
	inline constexpr uint32_t MaxCompositionPasses{16};

	/** @brief The nesting depth the unresolved-arc queries look at. */
	inline constexpr uint32_t ArcQueryDepthLimit{1048576};

	/** @brief What the root layer says of time and units. */
	struct StageMetrics
	{
		double startTimeCode{0.0};
		double endTimeCode{0.0};
		float metersPerUnit{1.0F};
		bool zUp{true};
	};

	/**
	 * @brief Sizes the memory budget of a load from the file's size: 16 bytes per file byte, at least 256 MiB, in MiB,
	 * at most 2^31 - 1 (also when 16 × the size does not fit 64 bits). Sets nothing else. Pure; any thread.
	 */
	void setLoadOptions (Reader::LoadOptions & options, uint64_t fileSize) noexcept;

	/**
	 * @brief Composes the root layer into the stage: its sublayers, then, when composeArcs is set, its arcs in passes
	 * (at most MaxCompositionPasses) while any stays unresolved; records the metrics and warns about a non-Z up axis.
	 * @param fileName For messages only.
	 * @return False after an Error when a composition step or the stage build fails; metrics are written once the
	 * composition succeeded. Any thread.
	 */
	bool composeStage (const Reader::AssetResolver & resolver, const Reader::Layer & rootLayer, bool composeArcs, std::string_view fileName, Reader::Stage & stage, StageMetrics & metrics);
}
