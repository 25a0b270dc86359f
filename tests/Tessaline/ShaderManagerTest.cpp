#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/IO.hpp"
#include "Base/NonCryptographicHash.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/VertexBufferFormatManager.hpp"
#include "Identification.hpp"
#include "PrimaryServices.hpp"
#include "Support/CommandLine.hpp"
#include "Support/FileSizeLimit.hpp"
#include "Support/HostileFiles.hpp"
#include "Support/ObserverDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TessalineTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/GLSLCompiler.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/DeviceRequirements.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "DrawingModes.hpp"
#include "TesselationProgram.hpp"

using namespace Ovl::Tessaline;
using Ovl::Base::Severity;
using Ovl::Tests::Offscreen::TriangleTest;
using Ovl::Vulkan::CommandBuffer;
using Ovl::Vulkan::DescriptorSetLayout;
using Ovl::Vulkan::PipelineLayout;
using Ovl::Vulkan::GraphicsPipeline;

namespace
{
	/** A program drawing the fixture's coloured triangle: position and colour in, colour out. */
	std::shared_ptr< Program >
	makeTriangleProgram (const char * fragmentName = "TriangleFragment", const char * error = nullptr)
	{
		Ovl::Tests::FakeGenerator generator;
		auto program = std::make_shared< Program >("Triangle", "450", "core");

		auto * vertex = program->initVertexShader("TriangleVertex");
		vertex->declare(Declaration::InputAttribute{Ovl::Graphics::VertexAttributeType::Position});
		vertex->declare(Declaration::InputAttribute{1, "vec3", "vaTriangleColor"});
		vertex->declare(Declaration::StageOutput{generator.getNextShaderVariableLocation(), "vec3", "triangleColor", "smooth"});
		Code{*vertex, Location::Output} << "triangleColor = vaTriangleColor;" << Line::End << "gl_Position = vec4(vaVertex, 1.0);";
		EXPECT_TRUE(vertex->generateSourceCode(generator));

		auto * fragment = program->initFragmentShader(fragmentName);
		EXPECT_TRUE(fragment->connectFromPreviousShader(*vertex));
		fragment->declare(Declaration::OutputFragment{0, "vec4", "outColor"});
		fragment->declare(Declaration::SpecializationConstant{"bool", "useRed", 1, "false"});
		Code{*fragment, Location::Output} << "outColor = useRed ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(triangleColor, 1.0);";

		if ( error != nullptr )
		{
			Code{*fragment, Location::Main} << error;
		}

		EXPECT_TRUE(fragment->generateSourceCode(generator));

		return program;
	}

	/** The draw test with the primary services over a scratch home: the shader manager finds its cache there. */
	class ShaderManagerTest : public TriangleTest
	{
		protected:

			void
			SetUp () override
			{
				m_environment.set("HOME", m_home.path().string()).unset("XDG_CONFIG_HOME").unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME");
				m_services = std::make_unique< Ovl::PrimaryServices >(m_argv.count(), m_argv.values(), m_identification);
				ASSERT_TRUE(m_services->initialize());

				TriangleTest::SetUp();
			}

			void
			TearDown () override
			{
				TriangleTest::TearDown();

				m_services->terminate();
				m_services.reset();
				Ovl::Tests::restoreTracerSetUp();
			}

			/* The modules come from the shader manager in each test. */
			void makeShaderModules () override { }

			std::unique_ptr< ShaderManager >
			startManager ()
			{
				auto manager = std::make_unique< ShaderManager >(*m_services);
				EXPECT_TRUE(manager->initialize());

				return manager;
			}

			/** Draws the fixture's green triangle with the program's modules: the frame is the triangle in the expected colour. */
			void
			drawWith (const ShaderManager::ProgramModules & modules, const std::array< float, 4 > & expected)
			{
				GraphicsPipeline::ShaderModules pipelineModules;

				for ( const auto & module : modules )
				{
					pipelineModules.emplace_back(module);
				}

				auto pipeline = this->makePipeline(pipelineModules, m_format);
				ASSERT_TRUE(pipeline->isCreated());

				Ovl::Tests::FakeGeometry green;
				green.vertices = m_vertices.get();
				green.ranges = {{3, 3}};

				this->render(*pipeline, [&] (const CommandBuffer & commandBuffer) {
					commandBuffer.bind(green, 0);
					commandBuffer.draw(green, 0, 1);
				});

				this->expectTriangleOverClearColor(expected);
			}

			[[nodiscard]]
			std::filesystem::path
			cacheDirectory () const
			{
				return m_services->fileSystem().cacheDirectory(ShaderManager::BinaryCacheDirectoryName);
			}

			[[nodiscard]]
			std::vector< std::filesystem::path >
			cacheFiles () const
			{
				std::vector< std::filesystem::path > files;

				for ( const auto & entry : std::filesystem::directory_iterator{this->cacheDirectory()} )
				{
					files.push_back(entry.path());
				}

				return files;
			}

			Ovl::Tests::ScratchDirectory m_home;
			Ovl::Tests::ScopedEnvironment m_environment;
			Ovl::Tests::Argv m_argv{std::vector< std::string >{}};
			Ovl::Identification m_identification{"ShaderManagerTest", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
			std::unique_ptr< Ovl::PrimaryServices > m_services;
	};

	/** Counts the compilations a manager reports. */
	struct CompilationCounter final : Ovl::Tests::RecordingObserver
	{
		CompilationCounter ()
			: RecordingObserver{[this] (RecordingObserver &, const Ovl::Base::ObservableTrait *, int32_t code, const Ovl::Base::Any & data) {
				const std::scoped_lock lock{mutex};

				if ( code == ShaderManager::ShaderCompiled )
				{
					compiled.push_back(*data.get< std::string >());
				}
				else if ( code == ShaderManager::ShaderCompilationFailed )
				{
					failed.push_back(*data.get< std::pair< std::string, std::string > >());
				}

				return true;
			}}
		{

		}

		std::mutex mutex;
		std::vector< std::string > compiled;
		std::vector< std::pair< std::string, std::string > > failed;
	};
}

/* A generated program becomes modules that draw; a second run takes every stage from the binary cache, without glslang. */
TEST_F(ShaderManagerTest, GeneratedProgramDrawsAndTheNextRunLoadsFromTheCache)
{
	const auto program = makeTriangleProgram();

	{
		auto manager = this->startManager();
		CompilationCounter counter;
		counter.observe(manager.get());

		const auto modules = manager->getShaderModules(m_device, program, "TestGenerator");
		ASSERT_EQ(modules.size(), 2U);
		EXPECT_EQ(counter.compiled, (std::vector< std::string >{"VERTEX SHADER (TriangleVertex)", "FRAGMENT SHADER (TriangleFragment)"}));
		this->drawWith(modules, {0.0F, 1.0F, 0.0F, 1.0F});

		/* Asking again, or with another program of the same sources, gives the same modules. */
		const auto again = manager->getShaderModules(m_device, makeTriangleProgram(), "TestGenerator");
		ASSERT_EQ(again.size(), 2U);
		EXPECT_EQ(again[0], modules[0]);
		EXPECT_EQ(again[1], modules[1]);
		EXPECT_EQ(counter.compiled.size(), 2U);

		EXPECT_TRUE(manager->terminate());
	}

	EXPECT_EQ(this->cacheFiles().size(), 2U);

	{
		const Ovl::Tests::TraceCapture traces;
		auto manager = this->startManager();
		CompilationCounter counter;
		counter.observe(manager.get());
		EXPECT_EQ(manager->binaryCacheIndexSize(), 2U);

		const auto modules = manager->getShaderModules(m_device, program, "TestGenerator");
		ASSERT_EQ(modules.size(), 2U);
		EXPECT_TRUE(counter.compiled.empty());
		EXPECT_TRUE(traces.anyContains("The shader 'TriangleVertex' (") && traces.anyContains("loaded from binary cache !"));
		this->drawWith(modules, {0.0F, 1.0F, 0.0F, 1.0F});

		EXPECT_TRUE(manager->terminate());
	}
}

/* A hand-written source is compiled once: the next run reads its SPIR-V from the binary cache, and draws with it; a source
 * changed by one character is compiled again, beside the first entry. */
TEST_F(ShaderManagerTest, AHandWrittenSourceIsCompiledOnceAndTheNextRunReadsItFromTheCache)
{
	const auto program = makeTriangleProgram();
	const auto & vertexSource = program->vertexShader()->sourceCode();
	const auto & fragmentSource = program->fragmentShader()->sourceCode();

	const auto modulesOf = [this, &vertexSource] (ShaderManager & manager, const std::string & fragment) {
		ShaderManager::ProgramModules modules;
		modules.emplace_back(manager.getShaderModuleFromSourceCode(m_device, "HandVertex", ShaderType::VertexShader, vertexSource));
		modules.emplace_back(manager.getShaderModuleFromSourceCode(m_device, "HandFragment", ShaderType::FragmentShader, fragment));

		return modules;
	};

	const std::vector< std::vector< std::string > > compiledByRun{{"VERTEX SHADER (HandVertex)", "FRAGMENT SHADER (HandFragment)"}, {}};

	for ( const auto & expected : compiledByRun )
	{
		SCOPED_TRACE(expected.empty() ? "the second run" : "the first run");

		auto manager = this->startManager();
		CompilationCounter counter;
		counter.observe(manager.get());

		const auto modules = modulesOf(*manager, fragmentSource);
		ASSERT_NE(modules[0], nullptr);
		ASSERT_NE(modules[1], nullptr);
		EXPECT_EQ(counter.compiled, expected);
		this->drawWith(modules, {0.0F, 1.0F, 0.0F, 1.0F});
		EXPECT_EQ(this->cacheFiles().size(), 2U);

		EXPECT_TRUE(manager->terminate());
	}

	auto manager = this->startManager();
	CompilationCounter counter;
	counter.observe(manager.get());

	const auto modules = modulesOf(*manager, fragmentSource + "\n");
	ASSERT_NE(modules[1], nullptr);
	EXPECT_EQ(counter.compiled, (std::vector< std::string >{"FRAGMENT SHADER (HandFragment)"}));
	this->drawWith(modules, {0.0F, 1.0F, 0.0F, 1.0F});
	EXPECT_EQ(this->cacheFiles().size(), 3U);
}

/* Specialization constants belong to the program's fragment module: the module shared with other programs keeps none. */
TEST_F(ShaderManagerTest, SpecializationConstantsStayWithTheirProgram)
{
	auto manager = this->startManager();

	const auto plain = makeTriangleProgram();
	const auto red = makeTriangleProgram();
	red->setFragmentSpecializationConstant(1, true);

	const auto redModules = manager->getShaderModules(m_device, red, "TestGenerator");
	const auto plainModules = manager->getShaderModules(m_device, plain, "TestGenerator");
	ASSERT_EQ(redModules.size(), 2U);
	ASSERT_EQ(plainModules.size(), 2U);

	EXPECT_EQ(redModules[0], plainModules[0]);
	EXPECT_NE(redModules[1], plainModules[1]);
	EXPECT_EQ(redModules[1]->specializationMap().size(), 1U);
	EXPECT_TRUE(plainModules[1]->specializationMap().empty());

	this->drawWith(redModules, {1.0F, 0.0F, 0.0F, 1.0F});
	this->drawWith(plainModules, {0.0F, 1.0F, 0.0F, 1.0F});
}

/* A cache entry that is truncated, foreign, of another version or toolchain, no regular file, larger than the bound
 * (a sparse file costs its maker nothing), or whose checksum matches words that are no valid SPIR-V, is erased and
 * compiled again; none reaches the driver and none holds the start (each run is bounded in time). */
TEST_F(ShaderManagerTest, DamagedCacheFilesAreErasedAndRecompiled)
{
	namespace fs = std::filesystem;

	const auto program = makeTriangleProgram();
	const auto & vertex = *program->vertexShader();

	{
		auto manager = this->startManager();
		ASSERT_EQ(manager->getShaderModules(m_device, program, "TestGenerator").size(), 2U);
	}

	ShaderManager paths{*m_services};
	const auto cacheFile = this->cacheDirectory() / (ShaderManager::fileStem(vertex.name()) + "_" + std::to_string(vertex.hash()) + ".bin");
	ASSERT_TRUE(fs::exists(cacheFile));

	std::vector< uint8_t > original;
	ASSERT_TRUE(Ovl::Base::IO::fileGetContents(cacheFile, original));
	ASSERT_GT(original.size(), ShaderManager::CacheHeaderSize + 24);

	using Bytes = std::vector< uint8_t >;

	/* Changes one SPIR-V word, then writes the checksum of the changed words: only the validator can tell. */
	const auto spirvWord = [] (size_t index, uint32_t value) {
		return [index, value] (Bytes & bytes) {
			std::memcpy(bytes.data() + ShaderManager::CacheHeaderSize + index * 4, &value, 4);
			const auto checksum = Ovl::Base::fnv1a64(bytes.data() + ShaderManager::CacheHeaderSize, bytes.size() - ShaderManager::CacheHeaderSize);
			std::memcpy(bytes.data() + 24, &checksum, 8);
		};
	};

	/* Puts a sparse file of that size in the entry's place. */
	const auto sparse = [] (uint64_t size) {
		return [size] (const fs::path & file) { Ovl::Tests::makeSparseFile(file, size); };
	};

	struct Damage
	{
		const char * label;
		/* Either the bytes are changed and written back, or the entry is replaced by something else. */
		std::function< void (Bytes &) > edit;
		std::function< void (const fs::path &) > replace;
	};

	const std::vector< Damage > damages{
		{"truncated to 40 bytes", [] (Bytes & bytes) { bytes.resize(40); }, {}},
		{"SPIR-V cut short", [] (Bytes & bytes) { bytes.resize(bytes.size() - 4); }, {}},
		{"foreign magic", [] (Bytes & bytes) { bytes[0] = 'X'; }, {}},
		{"another format version", [] (Bytes & bytes) { bytes[4] = 2; }, {}},
		{"another toolchain", [] (Bytes & bytes) { bytes[32] ^= 0xFF; }, {}},
		{"another stage type", [] (Bytes & bytes) { bytes[40] = 5; }, {}},
		{"corrupted SPIR-V", [] (Bytes & bytes) { bytes[bytes.size() - 1] ^= 0x55; }, {}},
		{"checksummed: no SPIR-V magic", spirvWord(0, 0x03022307), {}},
		{"checksummed: a SPIR-V version from the future", spirvWord(1, 0x00010600), {}},
		{"checksummed: an id bound of 1", spirvWord(3, 1), {}},
		{"checksummed: an unknown first instruction", spirvWord(5, 0x0002FFFF), {}},
		{"checksummed: an instruction longer than the module", spirvWord(5, 0xFFFF0011), {}},
		{"a FIFO", {}, [] (const fs::path & file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
		{"one byte over the bound", {}, sparse(ShaderManager::MaxBinaryCacheFileBytes + 1)},
		{"a sparse 64 GiB file", {}, sparse(uint64_t{64} << 30U)},
	};

	for ( const auto & damage : damages )
	{
		SCOPED_TRACE(damage.label);

		fs::remove_all(cacheFile);

		if ( damage.edit )
		{
			auto bytes = original;
			damage.edit(bytes);
			ASSERT_TRUE(Ovl::Base::IO::filePutContents(cacheFile, bytes));
		}
		else
		{
			damage.replace(cacheFile);
		}

		auto manager = this->startManager();
		CompilationCounter counter;
		counter.observe(manager.get());

		const auto request = Ovl::Tests::readWithin(cacheFile, std::chrono::seconds{20}, [&] { return manager->getShaderModules(m_device, program, "TestGenerator"); });

		ASSERT_TRUE(request.has_value()) << "the cache read waited on the entry";
		const auto & modules = *request;
		ASSERT_EQ(modules.size(), 2U);
		EXPECT_EQ(counter.compiled, (std::vector< std::string >{"VERTEX SHADER (TriangleVertex)"}));
		this->drawWith(modules, {0.0F, 1.0F, 0.0F, 1.0F});

		/* The entry written again is the good one, a regular file. */
		ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(cacheFile)));
		Bytes rewritten;
		ASSERT_TRUE(Ovl::Base::IO::fileGetContents(cacheFile, rewritten));
		EXPECT_EQ(rewritten, original);
	}

	/* A leftover of an interrupted write is removed at the next start once it is old; a young one may be another
	 * process's write about to be renamed, and stays. Neither becomes a cache entry. */
	auto leftover = cacheFile;
	leftover += ".tmp";
	auto inProgress = cacheFile;
	inProgress += ".writing-4242";
	ASSERT_TRUE(Ovl::Base::IO::filePutContents(leftover, original));
	ASSERT_TRUE(Ovl::Base::IO::filePutContents(inProgress, original));
	std::filesystem::last_write_time(leftover, std::filesystem::file_time_type::clock::now() - std::chrono::hours{1});
	const auto manager = this->startManager();
	EXPECT_FALSE(std::filesystem::exists(leftover));
	EXPECT_TRUE(std::filesystem::exists(inProgress));
	EXPECT_EQ(manager->binaryCacheIndexSize(), 2U);
}

/* A glslang process that cannot start fails the manager's initialisation; the compiler that failed holds no share of
 * the process, so its end does not stop glslang under a manager that still compiles. */
TEST_F(ShaderManagerTest, AGLSLangProcessThatCannotStartFailsTheInitialisation)
{
	const Ovl::Tests::TraceCapture traces;
	auto running = this->startManager();

	{
		GLSLCompiler::failNextProcessStartForTesting();
		ShaderManager refused{*m_services};

		EXPECT_FALSE(refused.initialize());
		EXPECT_EQ(traces.count(Severity::Error, ShaderManager::ClassId, "Unable to initialize GLSLang process !"), 1U);
	}

	/* Nothing is cached from the refused start: the running manager compiles both stages itself, and they draw. */
	CompilationCounter counter;
	counter.observe(running.get());
	const auto modules = running->getShaderModules(m_device, makeTriangleProgram(), "TestGenerator");
	ASSERT_EQ(modules.size(), 2U);
	EXPECT_EQ(counter.compiled.size(), 2U);
	this->drawWith(modules, {0.0F, 1.0F, 0.0F, 1.0F});

	/* The forced failure was for one start only. */
	ShaderManager later{*m_services};
	EXPECT_TRUE(later.initialize());
	EXPECT_EQ(traces.count(Severity::Error, ShaderManager::ClassId, "Unable to initialize GLSLang process !"), 1U);
}

/* A cache file that cannot be committed is reported under its own path; the module is still made from the compiled code. */
TEST_F(ShaderManagerTest, ACacheFileThatCannotBeCommittedIsReported)
{
	namespace fs = std::filesystem;

	const auto program = makeTriangleProgram();
	const auto & vertex = *program->vertexShader();
	const auto cacheFile = this->cacheDirectory() / (ShaderManager::fileStem(vertex.name()) + "_" + std::to_string(vertex.hash()) + ".bin");

	struct Obstacle
	{
		const char * label;
		/* Set up after the manager started (its start erases what is not a cache file), kept while the stage is compiled. */
		std::function< std::shared_ptr< void > () > block;
	};

	const std::vector< Obstacle > obstacles{
		{"a directory holds the file's name", [&cacheFile] {
			fs::create_directories(cacheFile / "occupied");

			return std::shared_ptr< void >{};
		}},
		{"the directory takes no byte (file size limit of 16 bytes)", [] {
			return std::static_pointer_cast< void >(std::make_shared< Ovl::Tests::FileSizeLimit >(16));
		}},
	};

	for ( const auto & obstacle : obstacles )
	{
		SCOPED_TRACE(obstacle.label);

		fs::remove_all(this->cacheDirectory());

		const Ovl::Tests::TraceCapture traces;
		auto manager = this->startManager();
		ShaderManager::ProgramModules modules;

		{
			const auto blocked = obstacle.block();
			modules = manager->getShaderModules(m_device, program, "TestGenerator");
		}

		ASSERT_EQ(modules.size(), 2U);
		this->drawWith(modules, {0.0F, 1.0F, 0.0F, 1.0F});

		EXPECT_EQ(traces.count(Severity::Error, ShaderManager::ClassId, "Unable to commit the shader binary cache file '" + cacheFile.string() + "' !"), 1U);
		EXPECT_EQ(traces.count(Severity::Warning, ShaderManager::ClassId, "Unable to write the binary code of shader '" + vertex.name() + "' to the cache !"), 1U);
		EXPECT_FALSE(fs::is_regular_file(cacheFile));

		/* No temporary file is left beside the entry. */
		for ( const auto & entry : fs::directory_iterator{this->cacheDirectory()} )
		{
			EXPECT_EQ(entry.path().string().find(".writing-"), std::string::npos) << entry.path();
		}
	}
}

/* A GLSL error gives the listing with glslang's message under its line, in the trace and in the notification. */
TEST_F(ShaderManagerTest, CompilationErrorsAreListedUnderTheirLines)
{
	const Ovl::Tests::TraceCapture traces;
	auto manager = this->startManager();
	CompilationCounter counter;
	counter.observe(manager.get());

	const auto program = makeTriangleProgram("BrokenFragment", "float broken = undefinedThing * 2.0;");

	EXPECT_TRUE(manager->getShaderModules(m_device, program, "TestGenerator").empty());
	ASSERT_EQ(counter.failed.size(), 1U);
	EXPECT_EQ(counter.failed[0].first, "FRAGMENT SHADER (BrokenFragment)");

	/* The message stands right under the numbered line that holds the error. */
	const auto & listing = counter.failed[0].second;
	const auto errorLine = listing.find("float broken = undefinedThing * 2.0;");
	ASSERT_NE(errorLine, std::string::npos) << listing;
	const auto nextLine = listing.find('\n', errorLine) + 1;
	const auto message = listing.substr(nextLine, listing.find('\n', nextLine) - nextLine);
	EXPECT_NE(message.find("^ "), std::string::npos) << listing;
	EXPECT_NE(message.find("'undefinedThing' : undeclared identifier"), std::string::npos) << listing;

	EXPECT_TRUE(traces.anyContains("/****** START OF ERRONEOUS GLSL FRAGMENT SHADER (BrokenFragment) CODE ******/"));
	EXPECT_TRUE(traces.anyContains("Unable to create the shader module from the shader 'BrokenFragment' source code !"));

	/* Nothing of the broken stage reaches the cache. */
	for ( const auto & file : this->cacheFiles() )
	{
		EXPECT_EQ(file.filename().string().find("BrokenFragment"), std::string::npos) << file;
	}
}

/* Programs generated on several threads ask for their modules at once: each source is compiled once, each answer is the same module. */
TEST_F(ShaderManagerTest, ConcurrentRequestsShareOneCompilation)
{
	auto manager = this->startManager();
	CompilationCounter counter;
	counter.observe(manager.get());

	constexpr size_t Threads{6};
	std::vector< std::shared_ptr< Program > > programs;

	for ( size_t index = 0; index < Threads; ++index )
	{
		programs.push_back(makeTriangleProgram());
	}

	std::vector< ShaderManager::ProgramModules > results(Threads);
	std::vector< std::thread > threads;

	for ( size_t index = 0; index < Threads; ++index )
	{
		threads.emplace_back([&, index] {
			results[index] = manager->getShaderModules(m_device, programs[index], "TestGenerator");
		});
	}

	for ( auto & thread : threads )
	{
		thread.join();
	}

	for ( const auto & modules : results )
	{
		ASSERT_EQ(modules.size(), 2U);
		EXPECT_EQ(modules[0], results[0][0]);
		EXPECT_EQ(modules[1], results[0][1]);
	}

	EXPECT_EQ(counter.compiled.size(), 2U);
	EXPECT_EQ(manager->moduleCount(), 2U);
}

/* Cache file names round-trip for any stage name. */
TEST(ShaderManagerNamesTest, CacheFileNamesRoundTrip)
{
	struct Case
	{
		const char * path;
		uint64_t hash;
	};

	for ( const auto & testCase : {
		Case{"Sky_42.bin", 42}, Case{"Sky_0042.bin", 42}, Case{"/some/where/Sky_18446744073709551615.bin", 18446744073709551615ULL},
		Case{"My_Sky_42.bin", 0}, Case{"Sky_42.old.bin", 0}, Case{"Sky_.bin", 0}, Case{"Sky_4x2.bin", 0}, Case{"Sky_18446744073709551616.bin", 0},
		Case{"Sky42.bin", 0}, Case{"Sky_42", 0}} )
	{
		EXPECT_EQ(ShaderManager::extractHashFromFilepath(testCase.path), testCase.hash) << testCase.path;
	}

	for ( const auto & name : std::vector< std::string >{"Sky", "Scene_Pass/Lighting", "a.b_c d", "", "../up", std::string(300, 'x')} )
	{
		const auto stem = ShaderManager::fileStem(name);
		EXPECT_EQ(stem.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"), std::string::npos) << stem;
		EXPECT_LE(stem.size(), 96U);
		EXPECT_EQ(ShaderManager::extractHashFromFilepath(stem + "_12345678901234567.bin"), 12345678901234567ULL) << name;
	}
}

TEST(ShaderManagerNamesTest, TargetsAndStageBits)
{
	EXPECT_EQ(GLSLCompiler::clampTargetAPIVersion(0x403000), 0x402000U);
	EXPECT_EQ(GLSLCompiler::clampTargetAPIVersion(0x401003), 0x401000U);
	EXPECT_STREQ(GLSLCompiler{0x401000}.targetLabel(), "vk1.1-spv1.3");
	EXPECT_STREQ(GLSLCompiler{0x403000}.targetLabel(), "vk1.2-spv1.5");
	EXPECT_NE(GLSLCompiler{0x401000}.toolchainIdentity(), GLSLCompiler{0x402000}.toolchainIdentity());

	EXPECT_EQ(ShaderManager::vkShaderType(ShaderType::MeshShader), VK_SHADER_STAGE_MESH_BIT_EXT);
	EXPECT_EQ(ShaderManager::vkShaderType(ShaderType::TesselationEvaluationShader), VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT);
	EXPECT_EQ(ShaderManager::vkShaderType(ShaderType::None), static_cast< VkShaderStageFlagBits >(0));
	EXPECT_EQ(ShaderManager::compilationLabel(ShaderType::TesselationControlShader, "Patch"), "TESSELATION CONTROL SHADER (Patch)");

	/* Empty lines are squeezed so that messages number the listed lines. */
	EXPECT_EQ(GLSLCompiler::squeezeEmptyLines("a\n\n\n\nb\n \nc\n"), "a\nb\n \nc\n");
}

namespace
{
	/** The push-constant members a generated text reads. */
	std::set< std::string >
	pushConstantsRead (const std::string & source)
	{
		std::set< std::string > names;
		const std::string prefix{"pcMatrices."};

		for ( auto position = source.find(prefix); position != std::string::npos; position = source.find(prefix, position + 1) )
		{
			auto end = position + prefix.size();

			while ( end < source.size() && (std::isalnum(static_cast< unsigned char >(source[end])) != 0) )
			{
				++end;
			}

			names.emplace(source.substr(position + prefix.size(), end - position - prefix.size()));
		}

		return names;
	}
}

/* The drawing modes lavapipe runs build graphics pipelines there from the manager's modules, with the descriptor set
 * layouts and push-constant range that their declarations describe and the program's own vertex buffer format. */
TEST_F(ShaderManagerTest, DrawingModesBuildGraphicsPipelines)
{
	using namespace Ovl::Tests::DrawingModes;

	auto manager = this->startManager();
	Ovl::Graphics::VertexBufferFormatManager formats;

	for ( const auto & mode : Modes )
	{
		if ( !mode.runsOnLavapipe )
		{
			continue;
		}

		for ( const auto & quantities : QuantitySets )
		{
			SCOPED_TRACE(::testing::Message() << mode.label << " / " << quantities.label);

			/* First pass to learn which push constants the stages read, then the program with only those. */
			const auto first = generate(mode, quantities);
			ASSERT_TRUE(first.success);
			const auto pushConstants = pushConstantsRead(first.program->vertexShader()->sourceCode());
			const auto generated = generate(mode, quantities, &pushConstants);
			ASSERT_TRUE(generated.success);

			const auto modules = manager->getShaderModules(m_device, generated.program, "TestGenerator");
			ASSERT_EQ(modules.size(), 2U);

			/* Descriptor sets from the blocks and samplers of both stages. */
			std::map< uint32_t, std::map< uint32_t, VkDescriptorSetLayoutBinding > > sets;
			const auto add = [&sets] (uint32_t set, uint32_t binding, VkDescriptorType type, uint32_t count, VkShaderStageFlags stage) {
				auto & entry = sets[set][binding];
				entry.binding = binding;
				entry.descriptorType = type;
				entry.descriptorCount = count;
				entry.stageFlags |= stage;
			};

			for ( const auto * stage : generated.program->getShaderList() )
			{
				const auto bit = ShaderManager::vkShaderType(stage->type());

				for ( const auto & block : stage->uniformBlocks() )
				{
					add(block.set(), block.binding(), VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, bit);
				}

				for ( const auto & block : stage->shaderStorageBlocks() )
				{
					add(block.set(), block.binding(), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, bit);
				}

				for ( const auto & sampler : stage->samplers() )
				{
					add(sampler.set(), sampler.binding(), VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, std::max(sampler.arraySize(), 1U), bit);
				}
			}

			PipelineLayout::SetLayouts setLayouts;
			const auto setCount = sets.empty() ? 0U : sets.rbegin()->first + 1;

			for ( uint32_t set = 0; set < setCount; ++set )
			{
				auto layout = std::make_shared< DescriptorSetLayout >(m_device, "ModeSet" + std::to_string(set));

				for ( const auto & [binding, description] : sets[set] )
				{
					ASSERT_TRUE(layout->declare(description));
				}

				ASSERT_TRUE(layout->createOnHardware());
				setLayouts.emplace_back(std::move(layout));
			}

			PipelineLayout::PushConstantRanges ranges;

			for ( const auto & pushBlock : generated.program->vertexShader()->pushConstantBlocks() )
			{
				ranges.emplace_back(VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT, 0, (pushBlock.bytes() + 3) & ~3U});
			}

			m_layout = std::make_shared< PipelineLayout >(m_device, mode.label, setLayouts, ranges);
			ASSERT_TRUE(m_layout->createOnHardware());

			/* The program's own vertex input: the geometry binding, and the instance binding of instancing stages. */
			ASSERT_TRUE(generated.program->createVertexBufferFormat(formats, Ovl::Graphics::Topology::TriangleList, geometryFlagsFor(*generated.program->vertexShader())));
			const auto & format = *generated.program->vertexBufferFormat();

			GraphicsPipeline::ShaderModules pipelineModules;

			for ( const auto & module : modules )
			{
				pipelineModules.emplace_back(module);
			}

			auto pipeline = std::make_unique< GraphicsPipeline >(m_device, mode.label);
			const Ovl::Graphics::RasterizationOptions noCulling{Ovl::Graphics::PolygonMode::Fill, Ovl::Graphics::CullingMode::None};
			EXPECT_TRUE(pipeline->configureShaderStages(pipelineModules));

			/* A stage that reads no attribute (pulled or generated vertices) draws without vertex input. */
			if ( format.attributeDescriptions().empty() )
			{
				EXPECT_TRUE(pipeline->configureEmptyVertexInputState());
			}
			else
			{
				EXPECT_TRUE(pipeline->configureVertexInputState(format));
			}

			EXPECT_TRUE(pipeline->configureInputAssemblyState(format));

			EXPECT_TRUE(pipeline->configureViewportState(TargetSize, TargetSize));
			EXPECT_TRUE(pipeline->configureRasterizationState(Ovl::Graphics::RenderPassType::SimplePass, &noCulling));
			EXPECT_TRUE(pipeline->configureMultisampleState(*m_offscreen->renderTarget()));
			EXPECT_TRUE(pipeline->configureDepthStencilState(Ovl::Graphics::RenderPassType::SimplePass, Ovl::Tests::FakeRenderableInstance{}));
			EXPECT_TRUE(pipeline->finalize(m_offscreen->renderPass(), m_layout));
			EXPECT_TRUE(pipeline->isCreated());

			m_device->waitIdle("DrawingModesBuildGraphicsPipelines");
		}
	}
}

/* Source dumps: one file per new source, in the generator's folder; clearing the renderer cache erases the dumps at the
 * dump root and the binaries, and starts with an empty index. */
TEST_F(ShaderManagerTest, SourceDumpsAndClearingTheCache)
{
	m_services->settings().set< bool >(ShaderManager::EnableSourceCodeDumpKey, true);

	const auto program = makeTriangleProgram();
	const auto & vertex = *program->vertexShader();
	const auto stem = ShaderManager::fileStem(vertex.name()) + "_" + std::to_string(vertex.hash());

	std::filesystem::path dumps;

	{
		auto manager = this->startManager();
		dumps = manager->dumpDirectory();
		ASSERT_FALSE(dumps.empty());
		ASSERT_EQ(manager->getShaderModules(m_device, program, "TestGenerator").size(), 2U);

		/* The dump holds the generated text exactly. */
		std::string dumped;
		ASSERT_TRUE(Ovl::Base::IO::fileGetContents(dumps / "TestGenerator" / (stem + ".vert"), dumped));
		EXPECT_EQ(dumped, vertex.sourceCode());

		/* A dump at the root, as a stage without generator folder leaves it. */
		EXPECT_TRUE(manager->dumpShaderSourceCode(vertex, nullptr));
		EXPECT_TRUE(std::filesystem::exists(dumps / (stem + ".vert")));
	}

	EXPECT_EQ(this->cacheFiles().size(), 2U);

	/* Clearing, as a start with "--clear-renderer-cache" does: root dumps and binaries go, the generator folder stays. */
	auto manager = this->startManager();
	EXPECT_EQ(manager->binaryCacheIndexSize(), 2U);
	manager->clearCache();
	EXPECT_FALSE(std::filesystem::exists(dumps / (stem + ".vert")));
	EXPECT_TRUE(std::filesystem::exists(dumps / "TestGenerator" / (stem + ".vert")));
	EXPECT_TRUE(this->cacheFiles().empty());
	EXPECT_EQ(manager->binaryCacheIndexSize(), 0U);
}

/* Primary services whose file system was never started have no cache directory: the manager still compiles and draws,
 * with its binary cache and source dumps off, and writes nothing into the directory the process was started from. */
TEST_F(ShaderManagerTest, WithoutACacheDirectoryNothingIsWrittenBesideTheProgram)
{
	Ovl::Tests::PrimaryServicesHarness bare{Ovl::Identification{"OvalisCacheless", Ovl::Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
	ASSERT_TRUE(bare.fileSystem().cacheDirectory().empty());
	bare.settings().set< bool >(ShaderManager::EnableSourceCodeDumpKey, true);

	const Ovl::Tests::ScratchDirectory workingDirectory;
	const auto previous = std::filesystem::current_path();
	std::filesystem::current_path(workingDirectory.path());

	{
		const Ovl::Tests::TraceCapture traces;
		ShaderManager manager{bare.primaryServices()};
		EXPECT_TRUE(manager.initialize()) << "a cache that cannot persist is no start failure";
		EXPECT_TRUE(manager.binaryCacheDirectory().empty());
		EXPECT_TRUE(manager.dumpDirectory().empty());
		EXPECT_EQ(traces.count(Severity::Info, ShaderManager::ClassId, "There is no cache directory: the binary cache is disabled."), 1U);
		EXPECT_EQ(traces.count(Severity::Info, ShaderManager::ClassId, "There is no cache directory: the generated source dump is disabled."), 1U);

		const auto modules = manager.getShaderModules(m_device, makeTriangleProgram(), "TestGenerator");
		ASSERT_EQ(modules.size(), 2U);
		this->drawWith(modules, {0.0F, 1.0F, 0.0F, 1.0F});
		EXPECT_TRUE(manager.terminate());
	}

	EXPECT_TRUE(std::filesystem::is_empty(workingDirectory.path())) << "no entry in the working directory";
	std::filesystem::current_path(previous);
}

/* Synthesized quantities draw: the clip position from the push-constant matrix and the vertex colour, on lavapipe. */
TEST_F(ShaderManagerTest, SynthesizedPositionAndColourDraw)
{
	auto manager = this->startManager();
	Ovl::Tests::FakeGenerator generator;
	auto program = std::make_shared< Program >("Synthesized", "450", "core");

	auto * vertex = program->initVertexShader("SynthesizedVertex");
	Declaration::PushConstantBlock matrices{"Matrices", "pcMatrices"};
	matrices.addMember(Declaration::VariableType::Mat4, "modelViewProjectionMatrix");
	vertex->declare(matrices);
	ASSERT_TRUE(vertex->requestSynthesizeInstruction("gl_Position", VariableScope::ToNextStage));
	ASSERT_TRUE(vertex->requestSynthesizeInstruction("svPrimaryVertexColor", VariableScope::ToNextStage));
	ASSERT_TRUE(vertex->generateSourceCode(generator));

	auto * fragment = program->initFragmentShader("SynthesizedFragment");
	ASSERT_TRUE(fragment->connectFromPreviousShader(*vertex));
	fragment->declare(Declaration::OutputFragment{0, "vec4", "outColor"});
	Code{*fragment, Location::Output} << "outColor = vec4(svPrimaryVertexColor.rgb, 1.0);";
	ASSERT_TRUE(fragment->generateSourceCode(generator));

	const auto modules = manager->getShaderModules(m_device, program, "TestGenerator");
	ASSERT_EQ(modules.size(), 2U);

	/* The fixture's vertices: the position feeds "vaVertex" (location 0), the colour "vaColor" (location 8). */
	Ovl::Graphics::VertexBufferFormat format;
	format.setBinding(0, 6 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX);
	format.setInputAttribute(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
	format.setInputAttribute(8, 0, VK_FORMAT_R32G32B32_SFLOAT, 3 * sizeof(float));
	format.declareBinding(Ovl::Graphics::VertexBufferBinding{0, 0, 6, Ovl::Graphics::Topology::TriangleList});
	EXPECT_EQ(vertex->declaredAttributeTypes(), (std::set< Ovl::Graphics::VertexAttributeType >{Ovl::Graphics::VertexAttributeType::Position, Ovl::Graphics::VertexAttributeType::VertexColor}));

	PipelineLayout::PushConstantRanges ranges;
	ranges.emplace_back(VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT, 0, vertex->pushConstantBlocks()[0].bytes()});
	m_layout = std::make_shared< PipelineLayout >(m_device, "Synthesized", PipelineLayout::SetLayouts{}, ranges);
	ASSERT_TRUE(m_layout->createOnHardware());

	GraphicsPipeline::ShaderModules pipelineModules;

	for ( const auto & module : modules )
	{
		pipelineModules.emplace_back(module);
	}

	auto pipeline = this->makePipeline(pipelineModules, format);
	ASSERT_TRUE(pipeline->isCreated());

	const auto pushConstants = reinterpret_cast< PFN_vkCmdPushConstants >(
		m_harness->loader().getInstanceProcAddr()(m_harness->instance().handle(), "vkCmdPushConstants"));
	ASSERT_NE(pushConstants, nullptr);

	/* A translation by 0.9 along x (column-major): the green triangle leaves the centre for the right side. */
	std::array< float, 16 > matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.9F, 0, 0, 1};

	Ovl::Tests::FakeGeometry green;
	green.vertices = m_vertices.get();
	green.ranges = {{3, 3}};

	this->render(*pipeline, [&] (const CommandBuffer & commandBuffer) {
		pushConstants(commandBuffer.handle(), m_layout->handle(), VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(matrix), matrix.data());
		commandBuffer.bind(green, 0);
		commandBuffer.draw(green, 0, 1);
	});

	this->expectPixel(TargetSize / 2, TargetSize / 2, ClearColor);
	this->expectPixel(28, TargetSize / 2, Green);

	/* The whole frame: the triangle moved by 0.9 along x, rasterised on the CPU. */
	std::vector< Ovl::Tests::Offscreen::ClipTriangle > moved(1);

	for ( size_t corner = 0; corner < 3; ++corner )
	{
		moved[0][corner] = {Vertices[(3 + corner) * 6] + 0.9F, Vertices[(3 + corner) * 6 + 1]};
	}

	const auto expected = Ovl::Tests::Offscreen::paint(Ovl::Tests::Offscreen::coverage(moved, TargetSize, TargetSize), TargetSize, TargetSize, Green, ClearColor);
	EXPECT_TRUE(Ovl::Tests::Offscreen::matchesReference(m_frame, expected, {.channel = 1, .pixelsOut = 4}, "moved"));
}

namespace
{
	/*
	 * The shader manager's fixture on a device made with the tessellationShader feature, which the engine's device does
	 * not request; skipped where the physical device lacks it.
	 */
	class TesselationShaderManagerTest : public ShaderManagerTest
	{
		protected:

			void
			createDevice () override
			{
				auto & instance = m_harness->instance();
				std::shared_ptr< Ovl::Vulkan::PhysicalDevice > physicalDevice;

				for ( const auto & candidate : instance.physicalDevices() )
				{
					if ( candidate != nullptr && candidate->features().features.tessellationShader == VK_TRUE )
					{
						physicalDevice = candidate;

						break;
					}
				}

				if ( physicalDevice == nullptr )
				{
					GTEST_SKIP() << "No device offers tessellation shaders.";
				}

				auto device = std::make_shared< Ovl::Vulkan::Device >(instance, physicalDevice->deviceName(), physicalDevice, false);
				Ovl::Vulkan::DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
				requirements.features().features.tessellationShader = VK_TRUE;
				std::vector< const char * > extensions;
				instance.requestTimelineSemaphore(*physicalDevice, extensions, requirements);
				ASSERT_TRUE(device->create(requirements, extensions, true));
				m_device = std::move(device);
			}
	};
}

/* A program with tessellation stages draws through a pipeline with a tessellation state: the patch of the green
 * triangle, with the vertex buffer format the program built for a patch list, covers the centre in the vertex colour. */
TEST_F(TesselationShaderManagerTest, TesselationStagesDrawAPatch)
{
	auto manager = this->startManager();
	const auto program = Ovl::Tests::TesselationProgram::make();
	ASSERT_TRUE(program->isComplete());

	CompilationCounter counter;
	counter.observe(manager.get());
	const auto modules = manager->getShaderModules(m_device, program, "TestGenerator");
	ASSERT_EQ(modules.size(), 4U);
	EXPECT_EQ(counter.compiled, (std::vector< std::string >{"VERTEX SHADER (PatchVertex)", "TESSELATION CONTROL SHADER (PatchControl)",
		"TESSELATION EVALUATION SHADER (PatchEvaluation)", "FRAGMENT SHADER (PatchFragment)"}));

	/* Position then colour (RGBA), as the geometry flags say. */
	Ovl::Graphics::VertexBufferFormatManager formats;
	ASSERT_TRUE(program->createVertexBufferFormat(formats, Ovl::Graphics::Topology::PatchList, Ovl::Graphics::Geometry::EnableVertexColor));
	ASSERT_EQ(program->vertexBufferFormat()->bindingDescriptions().size(), 1U);
	EXPECT_EQ(program->vertexBufferFormat()->bindingDescriptions()[0].stride, 7 * sizeof(float));

	const std::vector< float > patch{
		 0.0F, -0.6F, 0.0F,   0.0F, 1.0F, 0.0F, 1.0F,
		 0.6F,  0.6F, 0.0F,   0.0F, 1.0F, 0.0F, 1.0F,
		-0.6F,  0.6F, 0.0F,   0.0F, 1.0F, 0.0F, 1.0F,
	};

	Ovl::Vulkan::VertexBufferObject vertices{m_device, 3, 7, true};
	ASSERT_TRUE(vertices.createOnHardware());
	ASSERT_TRUE(vertices.writeData(patch));

	GraphicsPipeline::ShaderModules pipelineModules;

	for ( const auto & module : modules )
	{
		pipelineModules.emplace_back(module);
	}

	auto pipeline = this->makePipeline(pipelineModules, *program->vertexBufferFormat(), Ovl::Tests::TesselationProgram::PatchSize);
	ASSERT_TRUE(pipeline->isCreated());

	Ovl::Tests::FakeGeometry geometry;
	geometry.vertices = &vertices;
	geometry.ranges = {{0, 3}};
	geometry.geometryTopology = Ovl::Graphics::Topology::PatchList;
	geometry.setGeometryFlags(Ovl::Graphics::Geometry::EnableVertexColor);

	this->render(*pipeline, [&] (const CommandBuffer & commandBuffer) {
		commandBuffer.bind(geometry, 0);
		commandBuffer.draw(geometry, 0, 1);
	});

	this->expectTriangleOverClearColor();
}
