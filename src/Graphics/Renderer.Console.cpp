/* The renderer's console commands: captures, self-tests, GPU timings and the switches of the frame. The diagnostics
 * and memory reports are bound by Renderer.ConsoleDiagnostics.cpp. */

#include "Renderer.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "FileSystem.hpp"
#include "Graphics/GPUTimingsTable.hpp"
#include "Graphics/NearestLights.hpp"
#include "Graphics/OceanWaves.hpp"
#include "Graphics/OverflowCensus.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/VideoFrameConverter.hpp"
#include "PrimaryServices.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/VideoEncoderH265.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		constexpr auto ConverterCreationFailure{"Unable to create the video frame converter !"};
		constexpr auto OverflowCensusUnavailable{"The overflow census is unavailable: its creation failed (see the log)."};
		constexpr auto ProfilerDisabled{"The GPU profiler is disabled. Set 'Core/Graphics/GPUProfiler/Enabled' to true and restart."};

		/* The H.265 self-test: 90 IDR frames of the converter's 2880 × 1620 pattern. */
		constexpr uint32_t EncodeTestWidth{2880};
		constexpr uint32_t EncodeTestHeight{1620};
		constexpr uint32_t EncodeTestFrames{90};

		/** @brief A self-test converter made and checked: its mismatch count, or empty when it could not be made. */
		std::optional< uint64_t >
		selfTestConverter (VideoFrameConverter & converter, uint32_t width, uint32_t height)
		{
			// An empty result means the creation failed and no comparison ran, which callers
			// report differently from a mismatch.
			if ( !converter.create(width, height) )
			{
				return std::nullopt;
			}

			uint64_t mismatches = 0;

			// A failed self-test that counted no differing byte is reported as 1, so 0 stands for
			// a pass and nothing else.
			return converter.selfTest(mismatches) ? 0 : std::max< uint64_t >(mismatches, 1);
		}
	}

	// Binds each command name to a lambda that captures this, so the renderer must outlive the
	// bindings. The lambdas check their arguments first, then act or store a switch, and answer
	// with a CommandResult. The long GPU self-tests check the device at once and hand the rest of
	// their work to offMainThread().
	void
	Renderer::onRegisterToConsole ()
	{
		this->bindCommand("screenshot", "Captures the next presented frame (UI included) and saves it as <unix seconds>.png in the captures directory.", CommandHint::None, [this] () {
			const auto result = this->captureFrames(1, false, ScreenshotTimeout, 0, {});

			// The file list is tested as well as the success mark, because front() on an empty
			// list is undefined.
			if ( !result.success || result.files.empty() )
			{
				return CommandResult::error("Screenshot failed: " + result.error);
			}

			const auto path = result.files.front().string();

			return CommandResult::image(path, "image/png", "Screenshot saved: " + path);
		});

		this->bindCommand("temporalCapture",
			"DEV: captures N consecutive presented frames as <unix seconds>-<n>.png, plus <unix seconds>.json with the per-frame metadata (jitter, camera, "
			"exposure, timing, temporal-discontinuity mark). With triggerFrame and command: runs that console command once triggerFrame frames are captured "
			"(an event recorded from before it happens).",
			CommandHint::None, [this] (int32_t frameCount, const std::optional< int32_t > & triggerFrame, const std::optional< std::string > & command) {
				if ( frameCount < 1 )
				{
					return CommandResult::error("temporalCapture(): frameCount must be at least 1.");
				}

				// The two optional arguments must be both present or both absent; comparing their
				// presence catches either one given alone.
				if ( triggerFrame.has_value() != command.has_value() )
				{
					return CommandResult::error("temporalCapture(): triggerFrame and command go together.");
				}

				// The trigger must leave at least one frame to capture after the command. With 5
				// frames it may be 1 to 4; with a single frame no value passes, so a command needs
				// at least 2 frames.
				if ( triggerFrame.has_value() && (*triggerFrame < 1 || *triggerFrame >= frameCount) )
				{
					return CommandResult::error("temporalCapture(): triggerFrame must lie between 1 and frameCount - 1.");
				}

				// Stays null when no command was given, and later decides whether a trigger is
				// built at all.
				Console::Controller * console = nullptr;

				if ( command.has_value() )
				{
					if ( command->empty() )
					{
						return CommandResult::error("temporalCapture(): the command is empty.");
					}

					console = this->rootConsole();

					if ( console == nullptr )
					{
						return CommandResult::error("temporalCapture(): no console to run the command.");
					}
				}

				std::vector< Console::Output > outputs;
				bool ran = false;
				std::function< void () > trigger;

				if ( console != nullptr )
				{
					// The trigger refers to locals of this call and to the command argument, so it
					// must not be run once captureFrames() has returned. The mark is set before
					// the command runs: it tells that the command was started, not that it
					// succeeded.
					trigger = [&ran, &outputs, console, &command] () {
						ran = true;
						static_cast< void >(console->executeCommand(*command, outputs));
					};
				}

				const auto count = static_cast< uint32_t >(frameCount);
				// Half a second per frame plus ten seconds of margin: 5 frames give 12500 ms. The
				// count is widened to 64 bits before the product, since a large 32-bit count times
				// 500 would overflow.
				const std::chrono::milliseconds timeout{static_cast< int64_t >(frameCount) * 500 + 10000};
				// Without a command, the trigger frame is 0 and the function is empty. Zero cannot
				// be confused with a request, as the check above refuses it.
				const auto result = this->captureFrames(count, true, timeout, triggerFrame.value_or(0), trigger);

				if ( !result.success )
				{
					return CommandResult::error("Temporal capture failed: " + result.error);
				}

				std::string text = "Temporal capture of " + std::to_string(frameCount) + " consecutive frames saved:";

				if ( command.has_value() )
				{
					// Frames are numbered from 0 in the text: a trigger of 3 means that three
					// frames were captured, the last of them being #2. A capture can succeed
					// without the command having run, and the text then says so.
					text += ran ? "\n  Ran after frame #" + std::to_string(*triggerFrame - 1) + ": " : "\n  NOT run (the capture ended first): ";
					text += *command;

					// The messages the command produced are listed under it; the vector is empty
					// when it did not run.
					for ( const auto & output : outputs )
					{
						text += "\n    " + output.message;
					}
				}

				/* The frames' files, in frame order (the sidecar that follows them is not a frame). */
				for ( const auto & file : result.files )
				{
					if ( file.extension() == ".png" )
					{
						text += "\n  " + file.string();
					}
				}

				return CommandResult::success(std::move(text));
			},
			Parameter{"frameCount", "Number of consecutive frames to capture (at least 1).", int32_t{5}},
			Parameter{"triggerFrame", "Optional, with command: the number of frames captured before the command runs (1 to frameCount - 1)."},
			Parameter{"command", "Optional, with triggerFrame: a full console command, quoted (e.g. \"Core.SceneManagerService.CelestialClock.setTimeOfDay(CitySun0, CitySunClock, 0.95)\")."});

		this->bindCommand("testVideoFrameConverter", "Self-tests the GPU BGRA->I420 converter against the CPU reference (hardware video encode path). Runs off the main thread: the console serves other calls meanwhile.", CommandHint::None, [this] () {
			if ( m_device == nullptr )
			{
				return CommandResult::error(ConverterCreationFailure);
			}

			// Only this is captured, and the converter is made inside the task, so its whole life
			// stays within the task.
			return CommandResult::offMainThread([this] {
				VideoFrameConverter converter{m_device, *m_shaderManager};
				const auto mismatches = selfTestConverter(converter, 1280, 720);
				// The mismatch count is already copied out, so the converter is destroyed once
				// here, before the three possible answers, whether its creation worked or not.
				converter.destroy();

				if ( !mismatches.has_value() )
				{
					return CommandResult::error(ConverterCreationFailure);
				}

				if ( *mismatches == 0 )
				{
					return CommandResult::success("GPU BGRA->I420 conversion matches the CPU reference byte-for-byte (1280x720, BT.709 integer path).");
				}

				return CommandResult::error("GPU/CPU conversion mismatch (" + std::to_string(*mismatches) + " bytes differ) !");
			});
		});

		this->bindCommand("testOceanWaves", "Self-tests the GPU FFT ocean waves (JONSWAP spectrum, 3 cascades of 256²) against a CPU reference FFT of the same spectrum. Runs off the main thread: the console serves other calls meanwhile.", CommandHint::None, [this] () {
			if ( m_device == nullptr )
			{
				return CommandResult::error("Unable to create the ocean wave generator !");
			}

			return CommandResult::offMainThread([this] {
				OceanWaves waves{m_device, *m_shaderManager};

				if ( !waves.create(OceanWaveParameters{{512.0F, 64.0F, 8.0F}, 10.0F, 0.0F, 100000.0F, 9.81F, 1.0F, 1, 0.78F, 10.0F, 2.5F, 2.0F}) )
				{
					// A failed creation is followed by destroy() too, so both ways out of the task
					// release the generator explicitly.
					waves.destroy();

					return CommandResult::error("Unable to create the ocean wave generator !");
				}

				std::string report;
				// The self-test fills the report whose text goes into either answer; the generator
				// is destroyed first, as the answer needs only the text and the result.
				const bool passed = waves.selfTest(3.7F, report);
				waves.destroy();

				return passed ? CommandResult::success("GPU ocean waves match the CPU reference: " + report) : CommandResult::error("GPU/CPU ocean mismatch: " + report);
			});
		});

		this->bindCommand("testVideoEncoderH265", "End-to-end hardware H.265 encode self-test: writes an Annex-B .h265 stream in the captures directory. Runs off the main thread: the console serves other calls meanwhile.", CommandHint::None, [this] () {
			// The null test comes first, so the encode support is asked only of an existing
			// device. Checking here answers at once, without starting a task.
			if ( m_device == nullptr || !m_device->hardwareVideoEncodeReady() )
			{
				return CommandResult::error("No H.265 hardware encode support on this device.");
			}

			/* The captures directory is resolved here: the file system is the main thread's. */
			auto path = m_primaryServices.fileSystem().userDataDirectory("captures") / "hw-encode-test.h265";

			// The path is moved into the task, which then owns its copy and does not depend on
			// this call's locals.
			return CommandResult::offMainThread([this, path = std::move(path)] {
				VideoFrameConverter converter{m_device, *m_shaderManager};

				if ( !converter.create(EncodeTestWidth, EncodeTestHeight) )
				{
					return CommandResult::error(ConverterCreationFailure);
				}

				// The self-test has to run before the encoding: nothing else in this task puts an
				// image into the converter, and the loop below encodes its luma and chroma images.
				if ( uint64_t mismatches = 0; !converter.selfTest(mismatches) )
				{
					return CommandResult::error("The converter self-test failed !");
				}

				Vulkan::VideoEncoderH265 encoder{m_device};

				if ( !encoder.create({EncodeTestWidth, EncodeTestHeight, 30, 8000, 12000, 1, 0}) )
				{
					return CommandResult::error("Unable to create the H.265 hardware encoder !");
				}

				// Truncation replaces the file of an earlier run, so no old frames remain behind a
				// shorter stream. Binary mode keeps the bytes unchanged on platforms that
				// translate line ends.
				std::ofstream file{path, std::ios::binary | std::ios::trunc};

				if ( !file.is_open() )
				{
					encoder.destroy();

					return CommandResult::error("Unable to open " + path.string() + " !");
				}

				// The parameter sets go first, since an H.265 decoder needs them before it can
				// decode a picture. Their size opens the byte count, so the total reported covers
				// them as well as the frames.
				const auto & parameterSets = encoder.encodedParameterSets();
				file.write(reinterpret_cast< const char * >(parameterSets.data()), static_cast< std::streamsize >(parameterSets.size()));
				uint64_t bytes = parameterSets.size();
				uint32_t keyFrames = 0;
				std::vector< uint8_t > frame;

				for ( uint32_t index = 0; index < EncodeTestFrames; ++index )
				{
					bool keyFrame = false;
					// The buffer is reused for all the frames and written out whole, so it is
					// emptied first; otherwise bytes of the previous frame could be written again.
					frame.clear();

					if ( !encoder.encodeFrame(*converter.lumaImage(), *converter.chromaImage(), frame, keyFrame) )
					{
						// The encoder is released before leaving. The frames written so far stay
						// in the file, which then holds a partial stream.
						encoder.destroy();

						return CommandResult::error("Encode failed at frame " + std::to_string(index) + " !");
					}

					file.write(reinterpret_cast< const char * >(frame.data()), static_cast< std::streamsize >(frame.size()));
					bytes += frame.size();
					// The encoder reports through the flag whether the frame is a key frame; the
					// sum is shown in the answer and is not checked against the number of frames.
					keyFrames += keyFrame ? 1 : 0;
				}

				encoder.destroy();

				return CommandResult::success(std::to_string(EncodeTestFrames) + " frames hardware-encoded (" + std::to_string(bytes) + " bytes, " + std::to_string(keyFrames) + " IDR) -> " + path.string());
			});
		});

		this->bindCommand("getGPUTimings", "Returns the per-pass GPU timings (timestamp queries), or clears their statistics.", CommandHint::None, [this] (const std::optional< std::string > & action) {
			if ( action.has_value() )
			{
				// The action is checked before the profiler, so a misspelt action is an error even
				// when profiling is off.
				if ( *action != "reset" )
				{
					return CommandResult::error("getGPUTimings(): unknown action '" + *action + "' (only 'reset').");
				}

				if ( m_gpuProfiler == nullptr )
				{
					return CommandResult::warning(ProfilerDisabled);
				}

				// Clearing returns without reading, so a reset never answers with timings.
				m_gpuProfiler->resetStatistics();

				return CommandResult::success("GPU timing statistics reset.");
			}

			if ( m_gpuProfiler == nullptr )
			{
				return CommandResult::warning(ProfilerDisabled);
			}

			const auto timings = m_gpuProfiler->snapshot();

			// An empty snapshot is a normal state just after the start, so it is answered as
			// information and not as an error.
			if ( timings.empty() )
			{
				return CommandResult::info("No GPU timings harvested yet (needs a few rendered frames).");
			}

			return CommandResult::info(formatGPUTimings(timings));
		}, Parameter{"action", "'reset' clears the accumulated statistics (averages, maxima) instead of reading them."});

		this->bindCommand("setOverflowCensus", "Arms or disarms the overflow census: per-frame NaN / Inf / fp16-ceiling texel counts of the scene-radiance images.", CommandHint::Idempotent, [this] (bool armed) {
			/* Arming makes the census; a census never made has nothing to disarm. */
			auto * census = armed ? m_postProcessor->requireOverflowCensus(true) : m_postProcessor->overflowCensus();

			// Arming needs a census, so null is an error there. Disarming with null is an error
			// only after a failed creation; if none was ever asked for, the command succeeds and
			// changes nothing.
			if ( census == nullptr && (armed || m_postProcessor->overflowCensusFailed()) )
			{
				return CommandResult::error(OverflowCensusUnavailable);
			}

			if ( census != nullptr )
			{
				// The flag is atomic because the frame is rendered on another thread than the one
				// that runs the command.
				census->armed.store(armed, std::memory_order_release);
			}

			return CommandResult::success(armed ? "Overflow census available and ARMED from the next rendered frame (the HDR chain only). Read it with getFrameDiagnostics() or "
				"Core.SceneManagerService.PostProcess.getStatus(); testOverflowCensus() must have answered PASS on this machine for a count to mean anything."
				: "Overflow census disarmed from the next rendered frame (its last counts and its window are kept).");
		}, Parameter{"armed", "1 (true) arms the census from the next rendered frame, 0 (false) disarms it."});

		this->bindCommand("setPreExposureOverride",
			"Forces the pre-exposure E_pre (scene colour = nits × E_pre), or gives it back to the camera. The displayed image must not move when only E_pre moves: "
			"the invariance test of the pre-exposure.",
			CommandHint::Idempotent, [this] (float value) {
				// NaN and the infinities are refused by the first test, negative values by the
				// second. Zero passes, as it is the way to remove the override.
				if ( !std::isfinite(value) || (value < 0.0F) )
				{
					return CommandResult::error("The pre-exposure must be a finite value > 0, or 0 to give it back to the camera.");
				}

				/* -0 compares equal to 0: it is stored as +0. */
				const float stored = value > 0.0F ? value : 0.0F;
				// Zero is the stored mark for no override: the frame diagnostics report an
				// override only for a value above 0.
				m_preExposureOverride.store(stored, std::memory_order_release);

				if ( stored > 0.0F )
				{
					return CommandResult::success("Pre-exposure FORCED from the next rendered frame. Read it back with getFrameDiagnostics() (metering.preExposure) or "
						"Core.SceneManagerService.PostProcess.getStatus().");
				}

				return CommandResult::success("Pre-exposure given back to the camera from the next rendered frame.");
			}, Parameter{"value", "The forced E_pre, > 0 (e.g. 0.0625 = 2^-4). 0 gives it back to the camera."});

		this->bindCommand("setPostProcessorEnabled",
			"Allows or forbids post-processing (the master switch, PostProcessor::enable()). Forbidden, every frame takes the DIRECT swap-chain path: no scene "
			"target, no exposure nor tone mapping (a photometric frame clips to white) — a diagnostic of that path, not an A/B of the effects (use "
			"PostProcess.bypassSceneEffects for that). A scene with more point and spot lights than the forward passes draw (32) is still drawn into a "
			"scene target for the deferred resolve, which lights them all, without any effect, exposure or tone mapping.",
			CommandHint::Idempotent, [this] (bool enabled) {
				// The value is stored as given, not toggled, so repeating the command with the
				// same argument leaves the same state.
				m_postProcessingAllowed.store(enabled, std::memory_order_release);

				if ( enabled )
				{
					return CommandResult::success("Post-processing allowed from the next frame (taken when the active scene has effects to run).");
				}

				// The light limit in the text comes from the constant, so this answer follows a
				// change of it.
				return CommandResult::success("Post-processing forbidden from the next frame: every frame takes the direct swap-chain path. A frame with more point and "
					"spot lights than the " + std::to_string(MaxForwardPunctualLights) + " the forward passes draw is still drawn into a scene target for the deferred "
					"resolve, which lights them all, without any effect.");
			}, Parameter{"enabled", "1 (true) allows post-processing (the default), 0 (false) forbids it."});

		this->bindCommand("setDeferredPunctualLights",
			"Switches the deferred resolve of the unshadowed, unprojected point and spot lights on or off (DeferredLightResolve; the settings key "
			"Core/Graphics/DeferredPunctualLights/Enabled at launch). Off, every light gets its forward pass per batch again — the A/B of the two paths, same "
			"frame, same pose.",
			CommandHint::Idempotent, [this] (bool enabled) {
				// The switch is set through the renderer's own method, and the answer describes
				// the requested state without reading it back.
				this->enableDeferredPunctualLights(enabled);

				return CommandResult::success(enabled ? "Deferred punctual lights ON from the next frame (the GPU profiler shows the 'DeferredLights' scope when a light is resolved)."
					: "Deferred punctual lights OFF from the next frame: every point and spot light is drawn by forward passes.");
			}, Parameter{"enabled", "1 (true) resolves them deferred (the default), 0 (false) restores the forward passes."});

		// The diagnostics commands are bound last, from their own method, so this one registration
		// call covers both groups.
		this->bindDiagnosticsCommands();
	}
}
