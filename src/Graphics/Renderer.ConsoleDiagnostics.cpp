/* The renderer's diagnostics commands: deferred lights, overflow census, frame diagnostics, status, GPU and texture
 * memory, multi-draw-indirect statistics. They read what the rendering thread publishes and never wait for it. */

#include "Renderer.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "Console/CommandResult.hpp"
#include "FileSystem.hpp"
#include "Graphics/DeferredLightResolve.hpp"
#include "Graphics/MDI/BatchBuilder.hpp"
#include "Graphics/NearestLights.hpp"
#include "Graphics/OverflowCensus.hpp"
#include "Graphics/PostProcessor.hpp"
#include "PrimaryServices.hpp"
#include "Renderer.FrameState.hpp"
#include "Vulkan/Device.hpp"
#include "Window.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		// Shared answer of the three memory commands when the renderer has no device; getMDIStats
		// words its own reason instead.
		constexpr auto NoDevice{"No device."};
		// A factor rather than a divisor: bytes times MiB gives mebibytes, so 268435456 bytes
		// become 256.0. Being a power of two, it is exact in a double and adds no rounding of its
		// own.
		constexpr double MiB{1.0 / 1048576.0};

		/** @brief A real of the frame diagnostics: 9 significant digits, null when not finite. */
		std::string
		diagnosticReal (float value)
		{
			// JSON has no literal for NaN or infinity; streaming either would print a word that
			// makes the whole document unparsable.
			if ( !std::isfinite(value) )
			{
				return "null";
			}

			std::ostringstream stream;
			// Nine significant digits are enough to read the same float back. The default notation
			// also keeps small values: 0.00000012 survives, where std::to_string would print
			// 0.000000.
			stream << std::setprecision(9) << value;

			return stream.str();
		}

		/** @brief A census name as JSON: its text up to the first NUL, each backslash and double quote escaped. */
		std::string
		censusName (const OverflowCensusName & name)
		{
			std::string json{"\""};

			for ( const char character : overflowCensusNameText(name) )
			{
				// Without the added backslash, a quote inside the name would end the JSON string
				// early: the name a"b comes out as "a\"b".
				if ( character == '\\' || character == '"' )
				{
					json += '\\';
				}

				json += character;
			}

			return json + '"';
		}

		/** @brief The frame diagnostics record as JSON, keys in the documented order, without blanks. */
		std::string
		frameDiagnosticsJSON (const FrameDiagnostics & record)
		{
			// Returns std::string and not a literal, because the callers join it to a literal with
			// +, which needs a string object on one side.
			const auto boolean = [] (bool value) { return value ? std::string{"true"} : std::string{"false"}; };
			const auto & census = record.census;
			const auto & report = census.lastReport;
			const auto & window = census.window;
			const auto & selfTest = census.selfTest;

			// The text is assembled by hand, so the braces must balance across the whole function:
			// the root object opened here and the census object opened further down both stay open
			// until the last append.
			std::string json = "{\"renderedFrame\":" + std::to_string(record.renderedFrame);
			json += ",\"metering\":{\"toneMapper\":" + boolean(record.toneMapper);
			json += ",\"auto\":" + boolean(record.autoMetering);
			json += ",\"meteredLuminance\":" + diagnosticReal(record.meteredLuminance);
			json += ",\"meteredSensitivity\":" + diagnosticReal(record.meteredSensitivity);
			json += ",\"meteredShutterSpeed\":" + diagnosticReal(record.meteredShutterSpeed);
			json += ",\"rejected\":" + std::to_string(record.rejected);
			json += ",\"preExposure\":" + diagnosticReal(record.preExposure);
			// The trailing brace closes "metering"; the next section therefore starts with its own
			// comma.
			json += ",\"preExposureOverridden\":" + boolean(record.preExposureOverridden) + "}";

			json += ",\"census\":{\"available\":" + boolean(census.available) + ",\"armed\":" + boolean(census.armed) + ",\"valid\":" + boolean(report.valid);
			json += ",\"frame\":" + std::to_string(report.frame) + ",\"toneMapped\":" + boolean(report.toneMapped) + ",\"channels\":[";

			// The count comes from the record, so it is capped at the array's capacity before it
			// serves as a bound. A count of 0 leaves "channels" as an empty array.
			for ( uint32_t index = 0; index < std::min(report.channelCount, OverflowCensusChannelCount); ++index )
			{
				const auto & entry = report.entries[index];
				// Widening the first operand makes both additions run in 64 bits: three counts of
				// 2000000000 give 6000000000 instead of wrapping as a 32-bit sum would.
				const uint64_t overflow = uint64_t{entry.nanTexels} + entry.infTexels + entry.ceilingTexels;

				// The separator goes before an element and is skipped for index 0, so no comma
				// trails the last channel.
				json += index > 0 ? "," : "";
				json += "{\"name\":" + censusName(entry.name) + ",\"tested\":" + std::to_string(entry.testedTexels) + ",\"expected\":" + std::to_string(entry.expectedTexels);
				json += ",\"nan\":" + std::to_string(entry.nanTexels) + ",\"inf\":" + std::to_string(entry.infTexels) + ",\"ceiling\":" + std::to_string(entry.ceilingTexels);
				json += ",\"overflow\":" + std::to_string(overflow) + ",\"peakFinite\":" + diagnosticReal(entry.peakFinite) + ",\"invalid\":" + boolean(entry.invalid) + "}";
			}

			// The bracket closes the last report's channels, while "window" opens inside "census",
			// next to those channels.
			json += "],\"window\":{\"startsAfterFrame\":" + std::to_string(window.startsAfterFrame) + ",\"firstFrame\":" + std::to_string(window.firstFrame);
			json += ",\"lastFrame\":" + std::to_string(window.lastFrame) + ",\"frames\":" + std::to_string(window.frames);
			json += ",\"framesWithOverflow\":" + std::to_string(window.framesWithOverflow) + ",\"staleSlots\":" + std::to_string(window.staleSlots) + ",\"channels\":[";

			// The window carries its own channel count, independent of the last report's, and gets
			// the same cap before indexing.
			for ( uint32_t index = 0; index < std::min(window.channelCount, OverflowCensusChannelCount); ++index )
			{
				const auto & channel = window.channels[index];

				json += index > 0 ? "," : "";
				json += "{\"name\":" + censusName(channel.name) + ",\"framesCounted\":" + std::to_string(channel.framesCounted);
				json += ",\"framesOverflowing\":" + std::to_string(channel.framesOverflowing) + ",\"maxOverflow\":" + std::to_string(channel.maxOverflow);
				json += ",\"maxOverflowFrame\":" + std::to_string(channel.maxOverflowFrame) + ",\"maxPeakFinite\":" + diagnosticReal(channel.maxPeakFinite) + "}";
			}

			// Closes the window's channel array and the window itself, then opens "selfTest",
			// which is still a member of "census".
			json += "]},\"selfTest\":{\"ran\":" + boolean(selfTest.ran) + ",\"passed\":" + boolean(selfTest.passed) + ",\"frame\":" + std::to_string(selfTest.frame);
			json += ",\"tested\":" + std::to_string(selfTest.entry.testedTexels) + ",\"nan\":" + std::to_string(selfTest.entry.nanTexels);
			json += ",\"inf\":" + std::to_string(selfTest.entry.infTexels) + ",\"ceiling\":" + std::to_string(selfTest.entry.ceilingTexels);
			// The three braces close "selfTest", "census" and the root, in that order.
			json += ",\"peakFinite\":" + diagnosticReal(selfTest.entry.peakFinite) + "}}}";

			return json;
		}

		/** @brief "top" of the memory reports: the default when omitted, else clamped into 1 … maximum. */
		size_t
		clampTop (const std::optional< int32_t > & top, int32_t maximum)
		{
			// Clamping happens before the cast, so a negative request cannot turn into a huge
			// size_t: -5 and 0 both give 1, an omitted value gives 20, or the maximum if that is
			// lower. std::clamp requires maximum to be at least 1.
			return static_cast< size_t >(std::clamp(top.value_or(20), 1, maximum));
		}
	}

	// Returns the path of the file written, or an empty optional when the write failed. In both
	// cases "attempted" receives the path reported as tried, so the caller can name it in its
	// error.
	std::optional< std::filesystem::path >
	Renderer::writeNewReport (const std::string & stem, const std::string & extension, std::string_view content, std::string & attempted) const
	{
		const auto directory = m_primaryServices.fileSystem().userDataDirectory("captures");
		std::error_code error;
		// The error_code overload reports a filesystem failure through its argument instead of
		// throwing out of the command, and a directory that already exists is not an error.
		std::filesystem::create_directories(directory, error);

		/* A second report within the same second takes the next free suffix "-1", "-2"… instead of replacing the first. */
		std::filesystem::path tried;
		// The content is passed as a byte view without a copy, so the caller's buffer must stay
		// alive until this call returns. MaxReportSuffix is the limit handed over for the numbered
		// names.
		auto path = Base::IO::filePutContentsNumbered(directory, stem, extension, MaxReportSuffix, std::as_bytes(std::span{content.data(), content.size()}), &tried);
		attempted = tried.string();

		return path;
	}

	// Registers the handlers; nothing is measured here. Most of them capture "this", so the
	// renderer must outlive any call made through these bindings.
	void
	Renderer::bindDiagnosticsCommands ()
	{
		this->bindCommand("getDeferredLightStatistics",
			"Returns what the last frame did with the unshadowed, unprojected point and spot lights (DeferredLightResolve): how many were eligible, how many "
			"missed the camera frustum and how many were beyond their draw distance (both drawn by nobody), how many the resolve shaded (at most "
			"DeferredLightResolve::MaxLights = 1024, the closest to the camera, tile-culled), and how many visible ones beyond that budget were dropped (the "
			"farthest, drawn by nobody).",
			CommandHint::None, [this] () {
				// One local copy feeds all the figures of the sentence, so later changes to the
				// statistics cannot mix two frames in one answer.
				const auto counts = m_deferredLightResolve->statistics();

				std::string text = "Deferred punctual lights (last prepared frame): " + std::to_string(counts.eligible) + " eligible, " + std::to_string(counts.outsideFrustum)
					+ " outside the frustum, " + std::to_string(counts.beyondDrawDistance) + " beyond their draw distance, " + std::to_string(counts.resolved) + " resolved (max "
					+ std::to_string(DeferredLightResolve::MaxLights) + "), " + std::to_string(counts.dropped) + " dropped beyond the budget.";

				// The switch is tested first, so only one explanation of stale counts is appended.
				// The second test asks whether the optional holds a value, not whether it is above
				// zero: a frame with 0 forward-drawn lights still gets the sentence.
				if ( !this->deferredPunctualLightsEnabled() )
				{
					text += " The resolve is switched OFF: these counts are from before.";
				}
				else if ( const auto forward = m_deferredLightResolve->lastFrameDrawnForward(); forward.has_value() )
				{
					text += " The last frame did not run the resolve: its " + std::to_string(*forward) + " point and spot lights were drawn by the forward passes"
						" (the resolve runs on every frame whose lights the resolve shades are more than the " + std::to_string(MaxForwardPunctualLights)
						+ " the forward passes take, and on every post-processed one), so these counts are from before.";
				}

				return CommandResult::success(std::move(text));
			});

		this->bindCommand("setDeferredLightTileCulling",
			"Switches the tile culling of the deferred resolve on or off (DeferredLightResolve, 16 x 16 tiles). Off, every tile holds every resolved light: "
			"the per-pixel loop of before. The exactness A/B — both frames must be bit-identical, only the DeferredLights time differs.",
			CommandHint::Idempotent, [this] (bool enabled) {
				m_deferredLightResolve->enableTileCulling(enabled);

				return CommandResult::success(enabled ? "Deferred light tile culling ON from the next frame."
					: "Deferred light tile culling OFF from the next frame: every tile holds every resolved light.");
			}, Parameter{"enabled", "1 (true) culls per tile (the default), 0 (false) gives every tile every light."});

		this->bindCommand("resetOverflowCensus", "Opens a new statistics window of the overflow census (maxima, frames with an overflow), from the next rendered frame.", CommandHint::None, [this] () {
			auto * census = m_postProcessor->requireOverflowCensus();

			// Both conditions are needed: the pointer may be null, and an existing census may
			// still not have been created. The test for null must come first, as the second one
			// dereferences.
			if ( census == nullptr || !census->isCreated() )
			{
				return CommandResult::error("The overflow census is unavailable: its creation failed (see the log).");
			}

			// The returned number is the last frame left out: with 120, frame 121 is the earliest
			// the new window can hold.
			const auto frame = census->resetWindow();
			std::string text = "Overflow census window reset: it holds the frames rendered after frame " + std::to_string(frame) + ".";

			// A reset is accepted while the census is disarmed. The answer says so, since the
			// window would otherwise stay empty without an explanation.
			if ( !census->armed.load(std::memory_order_acquire) )
			{
				text += " The census is disarmed: nothing is counted until setOverflowCensus(1).";
			}

			return CommandResult::success(std::move(text));
		});

		this->bindCommand("testOverflowCensus",
			"Positive control of the overflow census: counts a 16x16 image of raw half bit patterns in the next frame (blocks at most 3 s) and answers PASS or "
			"FAIL with the expected and measured tuples.",
			CommandHint::None, [this] () {
				auto * census = m_postProcessor->requireOverflowCensus();

				// The error starts with FAIL, as do the other errors of this command, so a reader
				// of the answer can rely on its first word.
				if ( census == nullptr || !census->isCreated() )
				{
					return CommandResult::error("FAIL: the overflow census is unavailable (its creation failed: see the log).");
				}

				/* The verdict waits for a frame the rendering thread counts: the console goes on meanwhile. */
				return CommandResult::offMainThread([census] {
					// The closure holds a bare pointer and no ownership: the census must stay
					// alive until this wait ends, up to 3 seconds after the command was issued.
					const auto verdict = census->runSelfTest(std::chrono::milliseconds{3000});

					// Not having run is kept apart from having failed: no frame was counted, so
					// there is no measured tuple to quote.
					if ( !verdict.ran )
					{
						return CommandResult::error("FAIL: no frame counted the self-test image within 3 s. A scene must be rendering through the HDR post-process chain (the census counts nothing else).");
					}

					const auto & entry = verdict.entry;
					std::ostringstream measured;
					// With the stream's default of six digits, a peak of 65471.98 would print as
					// 65472 and look equal to the expected value; nine digits show the difference.
					measured << "tested " << entry.testedTexels << ", NaN " << entry.nanTexels << ", Inf " << entry.infTexels << ", ceiling " << entry.ceilingTexels
						<< ", peak " << std::setprecision(9) << entry.peakFinite;

					if ( verdict.passed )
					{
						return CommandResult::success("PASS (frame " + std::to_string(verdict.frame) + "): " + measured.str() + ". The census sees every class on this machine.");
					}

					// The expected figures are literals and must change together with the
					// self-test image. 256 is 16 times 16 texels, and 65472 is the half float one
					// step of 32 below 65504, the largest finite one.
					return CommandResult::error("FAIL (frame " + std::to_string(verdict.frame) + "): expected tested 256, NaN 21, Inf 12, ceiling 8, peak 65472; measured " + measured.str()
						+ ". The census is BLIND on this machine: take no baseline here.");
				});
			});

		this->bindCommand("getFrameDiagnostics",
			"Returns the diagnostics of the last rendered frame as JSON: the tone mapper metering and the overflow census (last counted frame, statistics "
			"window, self-test).",
			CommandHint::ReadOnly, [this] () {
				return CommandResult::json(frameDiagnosticsJSON(this->frameDiagnostics()));
			});

		this->bindCommand("triggerRenderDocCapture", "Triggers a RenderDoc frame capture (requires launch under renderdoccmd).", CommandHint::None, [] (int32_t frameCount) {
			if ( frameCount < 1 || frameCount > MaxRenderDocFrames )
			{
				return CommandResult::error("triggerRenderDocCapture(): frameCount must be from 1 to " + std::to_string(MaxRenderDocFrames) + ".");
			}

			return CommandResult::error("RenderDoc is not available (launch the app under renderdoccmd to inject it).");
		}, Parameter{"frameCount", "Number of consecutive frames to capture (1 to 100): capturing past the first frame catches per-frame / state-tracking bugs.", int32_t{1}});

		this->bindCommand("getStatus", "Returns renderer statistics (FPS, frame time, resolution).", CommandHint::ReadOnly, [this] () {
			// One snapshot supplies the rates and the durations, so the lines of the report
			// describe the same moment.
			const auto statistics = this->frameStatisticsSnapshot();
			std::ostringstream text;
			text << "Renderer status:\n";
			text << "  FPS: " << statistics.framesPerSecond << " (avg: " << statistics.averageFramesPerSecond << ")\n";
			text << "  Frame time: " << statistics.frameDuration << " ms (avg: " << statistics.averageFrameDuration << " ms)\n";
			text << "  Frames in flight: " << this->framesInFlight() << '\n';

			/* The extent the rendering thread publishes with each swap chain: a recreation cannot free it under the reader. */
			if ( const auto extent = m_frameState->swapChainExtent.load(std::memory_order_acquire); extent != 0 )
			{
				// Width and height share one 64-bit atomic, so they cannot be read from two
				// different swap chains. The width is in the upper 32 bits: 1920 shifted left by
				// 32, plus 1080, prints 1920x1080. Zero means no extent to show, and the line is
				// left out.
				text << "  Resolution: " << (extent >> 32) << 'x' << (extent & 0xFFFFFFFFULL) << '\n';
			}

			return CommandResult::info(text.str());
		});

		this->bindCommand("getGPUMemory",
			"Returns the GPU memory as JSON: each heap's budget and usage (VK_EXT_memory_budget), then the allocations grouped by heap, kind (buffer / image) "
			"and usage flags, largest first (at most 'top' groups).",
			CommandHint::ReadOnly, [this] (const std::optional< int32_t > & top) {
				const auto groups = clampTop(top, MaxGPUMemoryGroups);

				if ( m_device == nullptr )
				{
					return CommandResult::error(NoDevice);
				}

				Json::Value root{Json::objectValue};
				// Created before the loop so that "heaps" is an empty array, not a missing key,
				// when no heap is returned.
				root["heaps"] = Json::Value{Json::arrayValue};

				for ( const auto & budget : m_device->memoryBudgets() )
				{
					Json::Value heap{Json::objectValue};
					heap["heap"] = Json::UInt{budget.heapIndex};
					heap["deviceLocal"] = budget.deviceLocal;
					// The conversion to double comes before the scaling, which keeps fractions of
					// a mebibyte; an integer division would drop them.
					heap["sizeMiB"] = static_cast< double >(budget.heapSize) * MiB;
					heap["budgetMiB"] = static_cast< double >(budget.budget) * MiB;
					heap["usageMiB"] = static_cast< double >(budget.usage) * MiB;
					heap["allocatedMiB"] = static_cast< double >(budget.allocationBytes) * MiB;
					heap["reservedMiB"] = static_cast< double >(budget.blockBytes) * MiB;
					// True from 98 percent of the budget upwards: with a budget of 8000 MiB, that
					// is a usage of 7840 MiB. The comparison includes equality, so a heap with
					// zero budget and zero usage also reads true.
					heap["atBudget"] = static_cast< double >(budget.usage) >= 0.98 * static_cast< double >(budget.budget);
					root["heaps"].append(std::move(heap));
				}

				root["groups"] = this->gpuAllocationGroups(groups);

				return CommandResult::json(Base::FastJSON::stringify(root));
			}, Parameter{"top", "How many groups to return (default 20)."});

		this->bindCommand("getTextureMemory",
			"Returns the device memory of the loaded textures as JSON (largest first, at most 'top'), and per loaded material its texture components, distinct "
			"textures, bindings and the memory of its distinct images (largest first, at most 'top'). The totals cover everything.",
			CommandHint::ReadOnly, [this] (const std::optional< int32_t > & top) {
				// The single limit goes to the report for both lists, textures and materials; its
				// upper bound is separate from the one of the GPU memory groups.
				const auto entries = clampTop(top, MaxTextureMemoryEntries);

				if ( m_device == nullptr )
				{
					return CommandResult::error(NoDevice);
				}

				return CommandResult::json(Base::FastJSON::stringify(this->textureMemoryReport(entries)));
			}, Parameter{"top", "How many textures and materials to list (default 20)."});

		this->bindCommand("writeGPUMemoryReport", "Writes VMA's detailed statistics (every block and allocation) as JSON into the captures directory and answers its path.", CommandHint::ReadOnly, [this] () {
			if ( m_device == nullptr )
			{
				return CommandResult::error(NoDevice);
			}

			const auto statistics = m_device->memoryDetailedStatisticsJSON();

			// An empty text is taken as having no allocator and is answered before the report is
			// written, so no empty file is left behind.
			if ( statistics.empty() )
			{
				return CommandResult::error("No memory allocator.");
			}

			// Seconds since the epoch tell reports apart; two within one second share the stem and
			// rely on the numbered suffix, such as gpu-memory-1000.json followed by
			// gpu-memory-1000-1.json.
			const auto seconds = std::chrono::duration_cast< std::chrono::seconds >(std::chrono::system_clock::now().time_since_epoch()).count();
			std::string attempted;

			if ( const auto path = this->writeNewReport("gpu-memory-" + std::to_string(seconds), ".json", statistics, attempted); path.has_value() )
			{
				return CommandResult::success(path->string());
			}

			// Reached only when no path came back; "attempted" was filled by the call above and
			// names the file that could not be written.
			return CommandResult::error("Unable to write " + attempted + " !");
		});

		this->bindCommand("getMDIStats", "Returns Multi-Draw Indirect statistics from the last frame as JSON (batched/fallback/skipped counts, batched ratio %).", CommandHint::ReadOnly, [this] () {
			/* The rendering thread replaces the builder when the frame count changes: its counts are read under the lock. */
			const std::lock_guard< std::mutex > lock{m_frameState->mdiBatchBuilderLock};
			// This bare pointer is valid only while the lock is held. The guard lives to the end
			// of the handler, so the counts below are all read before the builder can be replaced.
			const auto * builder = m_mdiBatchBuilder.get();

			// A disabled setting and an absent builder are a normal JSON answer with a reason, not
			// a command error, so a client can parse the result either way.
			if ( !this->isMDIEnabled() || builder == nullptr )
			{
				return CommandResult::json(std::string{"{\"enabled\":false,\"reason\":\""} + (m_device == nullptr ? "no device" : "setting disabled or hardware unsupported") + "\"}");
			}

			const auto batched = builder->totalDrawsBatched();
			const auto fallback = builder->totalFallbackDraws();
			const uint32_t total = batched + fallback;
			// The test for zero avoids 0 / 0, whose NaN would not be valid JSON. With 750 batched
			// and 250 fallback draws, the ratio is 75.00; skipped draws are reported separately
			// and do not enter the total.
			const double ratio = total == 0 ? 0.0 : static_cast< double >(batched) * 100.0 / static_cast< double >(total);
			std::ostringstream json;
			json << "{\"enabled\":true,\"ready\":" << (builder->isReady() ? "true" : "false") << ",\"totalDrawsBatched\":" << batched << ",\"totalFallbackDraws\":" << fallback
				<< ",\"skippedCount\":" << builder->skippedCount() << ",\"totalDraws\":" << total << ",\"batchedRatio\":" << std::fixed << std::setprecision(2) << ratio << '}';

			return CommandResult::json(json.str());
		});
	}
}
